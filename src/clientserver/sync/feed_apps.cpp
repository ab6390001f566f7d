/*
 * Filters catalogue apps while the JSON is still being parsed, writes the survivors to the spool
 * as JSON array text, and later parses that text again to hand them out singly. For an array
 * member the collector runs StreamBegin, StreamElement and StreamEnd in that order; Chosen is for
 * when the whole document has been read. The list it yields holds byte offsets and a share of the
 * spool, not the apps. Package ids stay in memory only as hashes, and the repeat check returns to
 * the spool only when two hashes are equal.
 */
#include "clientserver/sync/feed_apps.hpp"

#include <algorithm>
#include <boost/json/value.hpp>

#include "base/strings.hpp"
#include "base/trim_in_place.hpp"
#include "base/try.hpp"
#include "jsonx/encode.hpp"

namespace clientserver {
namespace {

uint64_t PackageHash(std::string_view package_id) {
  return std::hash<std::string_view>{}(package_id);
}

base::Error SpoolUnreadable(const std::string& why) {
  return base::Error::WithDetail(base::ErrorKind::Io, "catalogue spool: " + why,
                                 feedSpoolFailure{});
}

// Reads spooled apps back, one per element.
class SpooledApps : public jsonx::StreamSink {
 public:
  SpooledApps(const std::function<base::Status(feedApp&)>& each,
              const std::optional<std::set<int64_t>>& categories)
      : each_(each), categories_(categories) {}

  base::Status StreamBegin(std::string_view, boost::json::kind kind) override {
    if (kind != boost::json::kind::array) return base::Fail(SpoolUnreadable("no app list"));
    return base::Ok();
  }
  base::Status StreamElement(boost::json::value& element) override {
    feedApp app;
    if (auto st = catalogmeta::ReadFeedApp(element, app); !st) {
      return base::Fail(SpoolUnreadable(st.error().message()));
    }
    (void)keepFeedApp(app);  // only kept apps were spooled: this trims them again
    // Without a category set the ids pass unchanged, while an empty set clears them all. With the
    // set {1, 2}, an app in category 7 is handed on without a category.
    if (categories_ && app.CategoryID && !categories_->contains(*app.CategoryID)) {
      app.CategoryID.reset();
    }
    return each_(app);
  }
  base::Status StreamEnd() override { return base::Ok(); }

 private:
  // Both members are references, which holds because ForEach keeps the sink on its stack and is
  // done parsing before its arguments go.
  const std::function<base::Status(feedApp&)>& each_;
  const std::optional<std::set<int64_t>>& categories_;
};

}  // namespace

bool keepFeedApp(feedApp& app) {
  base::TrimInPlace(app.PackageID);
  base::TrimInPlace(app.Name);
  base::TrimInPlace(app.Slug);
  base::TrimInPlace(app.IconURL);  // a data URL may hold kilobytes
  return !app.PackageID.empty() && !app.Name.empty() && !app.Slug.empty();
}

base::Status feedAppList::ForEach(const std::function<base::Status(feedApp&)>& each) const {
  return ForEach(catalogmeta::FeedAppShape(), each);
}

base::Status feedAppList::ForEach(const jsonx::Shape& shape,
                                  const std::function<base::Status(feedApp&)>& each) const {
  // A default-constructed list has no spool, so this return must come before spool_ is used.
  // Release() leaves count_ as it was, so a list that had apps must not be read after it.
  if (count_ == 0) return base::Ok();
  const jsonx::Shape list = jsonx::Shape::Stream(&shape);
  SpooledApps apps(each, categories_);
  jsonx::ShapedParser parser(list, &apps);
  TRY(spool_->Read(begin_, end_, [&](std::string_view bytes) { return parser.Write(bytes); }));
  return parser.Finish();
}

base::Result<std::optional<std::string>> repeatedFeedPackageID(const feedAppsMember& member) {
  // Sorting a copy puts equal hashes side by side: 7, 3, 7 becomes 3, 7, 7 and leaves {7} in
  // `repeated`.
  std::vector<uint64_t> sorted = member.package_hashes;
  std::sort(sorted.begin(), sorted.end());
  std::set<uint64_t> repeated;
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1]) repeated.insert(sorted[i]);
  }
  // Equal ids have equal hashes, so no repeated hash proves that no id repeats, and the spool need
  // not be read.
  if (repeated.empty()) return std::optional<std::string>();
  sorted.clear();
  sorted.shrink_to_fit();

  // Equal hashes: the package ids that have them are compared as text, in catalogue order.
  static const jsonx::Shape package_only =
      jsonx::Shape::Record({{"packageId", jsonx::ScalarShape()}});
  std::set<std::string> seen;
  std::optional<std::string> found;
  auto read = member.apps.ForEach(package_only, [&](feedApp& app) -> base::Status {
    // For ids a, b, a the second insert of a fails and a is the answer. Two different ids that
    // merely share a hash both enter `seen`, and nothing is found.
    if (!repeated.contains(PackageHash(app.PackageID))) return base::Ok();
    if (seen.insert(app.PackageID).second) return base::Ok();
    found = app.PackageID;
    return base::Fail(base::ErrorKind::Canceled, "found");  // no need to read further
  });
  // `found` is tested before `read`, since stopping early makes `read` an error even though the
  // search succeeded.
  if (found) return found;
  if (!read) return base::Fail(read.error());
  return std::optional<std::string>();
}

base::Status feedAppsCollector::StreamBegin(std::string_view key, boost::json::kind kind) {
  key_ = std::string(key);
  current_ = feedAppsMember{};
  count_ = 0;
  switch (kind) {
    case boost::json::kind::null:
      current_.state = feedAppsMember::State::Null;
      Offer();
      return base::Ok();
    case boost::json::kind::array:
      current_.state = feedAppsMember::State::Array;
      // Taken before the bracket is written, so that the range from begin_ is a complete JSON
      // array even when the spool already holds an earlier one.
      begin_ = spool_->Size();
      return spool_->Append("[");
    default:
      current_.state = feedAppsMember::State::Other;
      Offer();
      return base::Ok();
  }
}

base::Status feedAppsCollector::StreamElement(boost::json::value& element) {
  if (current_.failed) return base::Ok();
  feedApp app;
  if (!catalogmeta::ReadFeedApp(element, app)) {
    // The parse goes on and only this member is marked, because a later member may still be the
    // one chosen.
    current_.failed = true;
    current_.package_hashes.clear();
    return base::Ok();
  }
  if (!keepFeedApp(app)) return base::Ok();
  text_.clear();
  // The comma depends on the kept apps, not on the position in the feed: if the first app is
  // dropped, the second is written without one.
  if (count_ > 0) text_ += ',';
  jsonx::SerializeExactTo(text_, element);
  TRY(spool_->Append(text_));
  current_.package_hashes.push_back(PackageHash(app.PackageID));
  ++count_;
  return base::Ok();
}

base::Status feedAppsCollector::StreamEnd() {
  TRY(spool_->Append("]"));
  current_.apps = feedAppList(spool_, begin_, spool_->Size(), count_);
  Offer();
  return base::Ok();
}

void feedAppsCollector::Offer() {
  for (auto& [key, member] : members_) {
    if (key == key_) {
      // A repeated name keeps its first place but takes the new value. After "Apps", "APPS",
      // "Apps" the order is still Apps, APPS, so Chosen takes APPS.
      member = std::move(current_);
      return;
    }
  }
  members_.emplace_back(key_, std::move(current_));
}

// Moves the member out of members_, so it is to be called once, after the parse.
feedAppsMember feedAppsCollector::Chosen() {
  for (auto& [key, member] : members_) {
    if (key == "apps") return std::move(member);
  }
  if (members_.empty()) return feedAppsMember{};
  return std::move(members_.back().second);
}

}  // namespace clientserver
