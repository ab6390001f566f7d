// AppListing: what listing the cached apps needs, kept in memory so that a page is found without
// scanning or sorting the table. Per source it holds the apps' ids in list order and their
// names (a few bytes per app); per user, the order over all the user's sources. A page then
// costs the read of its own rows only.
//
// The listing follows the database: it is built at start-up, brought in line after every commit
// that replaces or deletes a source's cached apps (Refresh), and checked on every page against
// commits that other connections made meanwhile (SQLite's data_version of the connection), so
// that rows written by another process are listed too.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "ent/client.hpp"
#include "sqlite/connection.hpp"

namespace applisting {

// The list order of cached apps: by name, byte by byte as the database orders text by default,
// then by id.
bool ListedBefore(std::string_view a_name, int64_t a_id, std::string_view b_name, int64_t b_id);

// One page of a list: the ids of its apps in list order, and the size of the whole list.
struct ListingPage {
  int64_t total = 0;
  std::vector<int64_t> ids;
};

class AppListing {
 public:
  AppListing();
  ~AppListing();
  AppListing(const AppListing&) = delete;
  AppListing& operator=(const AppListing&) = delete;

  // Brings the listing in line with the database: the sources whose rows changed are read
  // again (one read of their ids and names), sources without rows are dropped. All of it reads
  // one snapshot of the database.
  base::Status Sync(const base::Context& ctx, const ent::Client& db);
  // After a commit that changed cached apps: Sync, and when that fails, the next Page syncs
  // before it answers. Never leaves the listing behind a commit that came before the call.
  void Refresh(const base::Context& ctx, const ent::Client& db);

  // How many times Refresh was called: it grows as a Refresh begins.
  uint64_t Refreshes() const { return changes_.load(); }

  // The apps [offset, offset + limit) of the user's sources (only of `source_id` when given)
  // and their total. The ids are those of the last sync; a row read for them may have gone
  // since, when a commit came in between.
  base::Result<ListingPage> Page(const base::Context& ctx, const ent::Client& db,
                                 std::string_view user, std::optional<int64_t> source_id,
                                 int64_t offset, int64_t limit);

  struct SourceApps;
  struct UserApps;
  struct State;

 private:
  std::shared_ptr<const State> Current() const;
  // Syncs on this connection unless its snapshot is known to be what the listing holds.
  base::Status CheckOn(sqlite::Connection& conn);
  base::Status SyncOn(sqlite::Connection& conn);

  mutable std::mutex state_mu_;
  std::shared_ptr<const State> state_;
  // Counts Refresh calls; a state built from a snapshot read before the last one is behind.
  std::atomic<uint64_t> changes_{0};
  // One sync at a time; also guards seen_.
  std::mutex sync_mu_;
  // The data_version of each connection (by serial) when a sync read it: while a connection
  // still shows it, no other connection has committed since.
  std::map<uint64_t, int64_t> seen_;
};

}  // namespace applisting
