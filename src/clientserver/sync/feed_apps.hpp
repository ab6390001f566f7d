// The apps of a fetched catalogue. The fetch checks each app as its JSON ends and writes the
// ones it keeps to the catalogue spool; the save reads them back from there in catalogue order,
// one app at a time, so that the apps of a catalogue are never all in memory at once.
#pragma once

#include <boost/json/kind.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "catalogmeta/feed_app.hpp"
#include "clientserver/sync/feed_spool.hpp"
#include "jsonx/shaped_parser.hpp"

namespace clientserver {

using catalogmeta::feedApp;

// A feed app as the fetch keeps it: package id, name, slug and icon URL trimmed. False when the
// package id, name or slug is then empty: the app is dropped.
bool keepFeedApp(feedApp& app);

// The kept apps of one catalogue, in catalogue order.
class feedAppList {
 public:
  feedAppList() = default;  // none
  // The apps spooled as one JSON array text in [begin, end).
  feedAppList(std::shared_ptr<const feedSpool> spool, uint64_t begin, uint64_t end, size_t count)
      : spool_(std::move(spool)), begin_(begin), end_(end), count_(count) {}

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The fetch's category check: as the apps are read, a category id that names none of these
  // is cleared.
  void KeepCategories(std::set<int64_t> ids) { categories_ = std::move(ids); }

  // Hands the apps to `each` in catalogue order, each as the fetch kept it; stops at the first
  // error, of `each` or of reading the spool. `shape` narrows what is read of each app (a
  // sub-shape of catalogmeta::FeedAppShape(), which reads all of it).
  base::Status ForEach(const std::function<base::Status(feedApp&)>& each) const;
  base::Status ForEach(const jsonx::Shape& shape,
                       const std::function<base::Status(feedApp&)>& each) const;
  // Lets go of the spool, which goes with its last handle.
  void Release() { spool_.reset(); }

 private:
  std::shared_ptr<const feedSpool> spool_;
  uint64_t begin_ = 0, end_ = 0;
  size_t count_ = 0;
  std::optional<std::set<int64_t>> categories_;
};

// One member of the document that may hold the apps, as it was read.
struct feedAppsMember {
  enum class State { Absent, Null, Array, Other };
  State state = State::Absent;
  bool failed = false;  // an app of the wrong shape was met: the apps are not usable
  feedAppList apps;     // the kept apps of an array
  std::vector<uint64_t> package_hashes;  // a hash of each kept app's package id, in order
};

// The first package id that two kept apps share, in catalogue order; none when all differ.
base::Result<std::optional<std::string>> repeatedFeedPackageID(const feedAppsMember& member);

// Collects the apps of a document as the parser hands them over (jsonx::Stream): each app is
// read and kept or dropped as it ends, and the kept ones are spooled.
class feedAppsCollector : public jsonx::StreamSink {
 public:
  explicit feedAppsCollector(std::shared_ptr<feedSpool> spool) : spool_(std::move(spool)) {}

  base::Status StreamBegin(std::string_view key, boost::json::kind kind) override;
  base::Status StreamElement(boost::json::value& element) override;
  base::Status StreamEnd() override;

  // The member that the document's reader takes: the last one named exactly "apps", else, of the
  // names that differ from it only in letter case, the one that first appeared last (holding the
  // last value given under that name).
  feedAppsMember Chosen();

 private:
  void Offer();

  std::shared_ptr<feedSpool> spool_;
  std::string key_;
  feedAppsMember current_;
  uint64_t begin_ = 0;
  size_t count_ = 0;
  std::string text_;                                             // one app's JSON
  std::vector<std::pair<std::string, feedAppsMember>> members_;  // by first appearance
};

}  // namespace clientserver
