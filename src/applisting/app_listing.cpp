/*
 * Serves pages of a user's app ids from an in-memory snapshot ordered by name, so that a page
 * request needs no sorted query. Page has CheckOn compare the connection's data version and the
 * Refresh count with what the snapshot was read at, and SyncOn reads the database again when
 * either differs. SyncOn builds a new State in one read transaction, keeps the lists of sources
 * that look unchanged and swaps the pointer in at the end. sync_mu_ covers the check, the rebuild
 * and seen_; state_mu_ covers only the pointer, so readers keep the State they took.
 */
#include "applisting/app_listing.hpp"

#include <algorithm>
#include <numeric>
#include <queue>

#include "base/try.hpp"

namespace applisting {

namespace clientsource = ent::clientsource;
namespace clientsourceapp = ent::clientsourceapp;

// One source's apps in list order.
struct AppListing::SourceApps {
  int64_t source_id = 0;
  std::string user_id;
  // What the rows were when they were read: their number is ids.size().
  int64_t max_id = 0;
  std::vector<int64_t> ids;
  std::string names;                // end to end, in list order
  std::vector<uint32_t> name_ends;  // the end of each name in `names`

  // Names "AB" and "C" are held as "ABC" with ends 2 and 3, so Name(1) starts at 2 and has length
  // 1. The view points into `names` and lives no longer than this object.
  std::string_view Name(size_t i) const {
    size_t begin = i == 0 ? 0 : name_ends[i - 1];
    return std::string_view(names).substr(begin, name_ends[i] - begin);
  }
};

// One user's sources, and the list order over all of them.
struct AppListing::UserApps {
  std::vector<std::shared_ptr<const SourceApps>> sources;  // by source id
  std::vector<int64_t> merged;  // empty for a single source, whose own ids are the list

  // Needs at least one source: with none, it would return the empty `merged`. SyncOn makes a
  // UserApps only for a user who has one.
  const std::vector<int64_t>& ids() const {
    return sources.size() == 1 ? sources.front()->ids : merged;
  }
};

// Not changed once published. The same SourceApps objects hang below both maps, and a later State
// may share them too.
struct AppListing::State {
  uint64_t changes = 0;  // the Refresh count when the snapshot was read
  std::map<int64_t, std::shared_ptr<const SourceApps>> sources;
  std::map<std::string, std::shared_ptr<const UserApps>, std::less<>> users;
};

namespace {

using SourceApps = AppListing::SourceApps;
using UserApps = AppListing::UserApps;

// A read transaction on the connection, ended on every way out.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite::Connection& conn) : conn_(conn) {}
  ~ReadTransaction() {
    // Nothing was written, so a rollback is enough to let the snapshot go. When BEGIN failed there
    // is nothing to end.
    if (open_) (void)conn_.ExecScript("ROLLBACK");
  }
  base::Status Begin() {
    TRY(conn_.ExecScript("BEGIN"));
    open_ = true;
    return base::Ok();
  }

 private:
  sqlite::Connection& conn_;
  bool open_ = false;
};

// SQLite changes this number when another connection commits, not for the connection's own
// commits, and numbers of different connections cannot be compared. Hence seen_ is kept per
// connection, and Refresh has a counter of its own.
base::Result<int64_t> DataVersion(sqlite::Connection& conn) {
  sqlite::Stmt st = TRY(conn.Prepare("PRAGMA data_version"));
  bool row = TRY(st.Step());
  if (!row) return base::Fail(base::ErrorKind::Database, "applisting: no data_version");
  return st.ColumnInt(0);
}

std::string Column(std::string_view table, std::string_view column) {
  return "`" + std::string(table) + "`.`" + std::string(column) + "`";
}

// Per source with cached apps: how many rows it has, and the highest row id.
struct RowCount {
  int64_t count = 0;
  int64_t max_id = 0;
};
// A source without apps forms no group and is missing from the map, so it gets no list and its
// page comes out empty.
base::Result<std::map<int64_t, RowCount>> CountRows(sqlite::Connection& conn) {
  static const std::string sql = [] {
    std::string source = Column(clientsourceapp::Table, clientsourceapp::FieldSourceID);
    return "SELECT " + source + ", COUNT(*), MAX(" +
           Column(clientsourceapp::Table, clientsourceapp::FieldID) + ") FROM `" +
           std::string(clientsourceapp::Table) + "` GROUP BY " + source;
  }();
  sqlite::Stmt st = TRY(conn.Prepare(sql));
  std::map<int64_t, RowCount> out;
  while (TRY(st.Step())) out[st.ColumnInt(0)] = RowCount{st.ColumnInt(1), st.ColumnInt(2)};
  return out;
}

base::Result<std::map<int64_t, std::string>> SourceOwners(sqlite::Connection& conn) {
  static const std::string sql = "SELECT " + Column(clientsource::Table, clientsource::FieldID) +
                                 ", " + Column(clientsource::Table, clientsource::FieldUserID) +
                                 " FROM `" + std::string(clientsource::Table) + "`";
  sqlite::Stmt st = TRY(conn.Prepare(sql));
  std::map<int64_t, std::string> out;
  while (TRY(st.Step())) out[st.ColumnInt(0)] = std::string(st.ColumnText(1));
  return out;
}

// The source's apps, read and put in list order.
base::Result<std::shared_ptr<const SourceApps>> ReadSource(sqlite::Connection& conn,
                                                           int64_t source_id, std::string user) {
  static const std::string sql =
      "SELECT " + Column(clientsourceapp::Table, clientsourceapp::FieldID) + ", " +
      Column(clientsourceapp::Table, clientsourceapp::FieldName) + " FROM `" +
      std::string(clientsourceapp::Table) + "` WHERE " +
      Column(clientsourceapp::Table, clientsourceapp::FieldSourceID) + " = ?";
  sqlite::Stmt st = TRY(conn.Prepare(sql));
  // SQLite counts parameters from 1 but result columns from 0.
  st.BindInt(1, source_id);
  struct Row {
    int64_t id;
    // Offsets instead of views, because `text` may move as it grows. They are 32 bits wide, so the
    // names of one source must stay below 4 GiB together.
    uint32_t begin, size;
  };
  std::vector<Row> rows;
  std::string text;
  while (TRY(st.Step())) {
    std::string_view name = st.ColumnText(1);
    rows.push_back(Row{st.ColumnInt(0), static_cast<uint32_t>(text.size()),
                       static_cast<uint32_t>(name.size())});
    text.append(name);
  }
  auto name = [&text](const Row& r) { return std::string_view(text).substr(r.begin, r.size); };
  std::sort(rows.begin(), rows.end(),
            [&](const Row& a, const Row& b) { return ListedBefore(name(a), a.id, name(b), b.id); });

  auto out = std::make_shared<SourceApps>();
  out->source_id = source_id;
  out->user_id = std::move(user);
  out->ids.reserve(rows.size());
  out->name_ends.reserve(rows.size());
  out->names.reserve(text.size());
  for (const Row& r : rows) {
    out->ids.push_back(r.id);
    out->max_id = std::max(out->max_id, r.id);
    out->names.append(name(r));
    out->name_ends.push_back(static_cast<uint32_t>(out->names.size()));
  }
  return std::shared_ptr<const SourceApps>(std::move(out));
}

// The list order over several sources' lists, each in list order already.
std::vector<int64_t> Merge(const std::vector<std::shared_ptr<const SourceApps>>& sources) {
  struct Head {
    const SourceApps* source;
    size_t i;
  };
  // A priority queue keeps its greatest element on top, so the order is turned round to bring the
  // first listed app there.
  auto after = [](const Head& a, const Head& b) {
    return ListedBefore(b.source->Name(b.i), b.source->ids[b.i], a.source->Name(a.i),
                        a.source->ids[a.i]);
  };
  std::priority_queue<Head, std::vector<Head>, decltype(after)> heads(after);
  size_t total = 0;
  for (const auto& s : sources) {
    total += s->ids.size();
    if (!s->ids.empty()) heads.push(Head{s.get(), 0});
  }
  std::vector<int64_t> out;
  out.reserve(total);
  while (!heads.empty()) {
    Head h = heads.top();
    heads.pop();
    out.push_back(h.source->ids[h.i]);
    // The source goes back in with its next app, so the heap holds at most one entry per source
    // and a list that has run out drops away.
    if (++h.i < h.source->ids.size()) heads.push(h);
  }
  return out;
}

}  // namespace

// Names compare byte by byte, so "Zoo" comes before "app" and "App" before "Apps". Equal names
// fall back to the id, which keeps the order, and so the page borders, fixed. ReadSource and Merge
// must both use this order.
bool ListedBefore(std::string_view a_name, int64_t a_id, std::string_view b_name, int64_t b_id) {
  int c = a_name.compare(b_name);
  return c != 0 ? c < 0 : a_id < b_id;
}

// Starting from an empty State means Current() never returns null, and the first sync has
// something to compare with.
AppListing::AppListing() : state_(std::make_shared<State>()) {}
AppListing::~AppListing() = default;

std::shared_ptr<const AppListing::State> AppListing::Current() const {
  std::lock_guard lock(state_mu_);
  return state_;
}

base::Status AppListing::Sync(const base::Context& ctx, const ent::Client& db) {
  return db.driver()->Run(ctx, [this](sqlite::Connection& conn) {
    // Locked only once Run has handed over a connection, as in CheckOn, so both take the two in
    // the same order.
    std::lock_guard lock(sync_mu_);
    return SyncOn(conn);
  });
}

void AppListing::Refresh(const base::Context& ctx, const ent::Client& db) {
  // Counted before the sync: if that fails, its error is dropped here, but the snapshot's count
  // stays behind and the next Page syncs again.
  changes_.fetch_add(1);
  (void)Sync(ctx, db);
}

// The caller must hold sync_mu_. An error on the way leaves the previous State in place.
base::Status AppListing::SyncOn(sqlite::Connection& conn) {
  // Taken before the reads, so a Refresh that arrives during them leaves this snapshot out of date
  // by count instead of being missed.
  uint64_t changes = changes_.load();
  std::shared_ptr<const State> old = Current();
  ReadTransaction tx(conn);
  TRY(tx.Begin());
  // Read inside the transaction, so that the version, the counts and the rows belong to the same
  // snapshot.
  int64_t version = TRY(DataVersion(conn));
  std::map<int64_t, RowCount> counts = TRY(CountRows(conn));
  std::map<int64_t, std::string> owners = TRY(SourceOwners(conn));

  auto next = std::make_shared<State>();
  next->changes = changes;
  std::map<std::string, std::vector<std::shared_ptr<const SourceApps>>, std::less<>> by_user;
  for (const auto& [source_id, count] : counts) {
    auto owner = owners.find(source_id);
    if (owner == owners.end()) continue;  // rows of no source are nobody's
    std::shared_ptr<const SourceApps> apps;
    if (auto it = old->sources.find(source_id); it != old->sources.end()) {
      const SourceApps& was = *it->second;
      // A source is read again when its row count, highest id or owner differs. With 3 rows up to
      // id 9, replacing row 9 by row 12 keeps the count but moves the highest id.
      if (static_cast<int64_t>(was.ids.size()) == count.count && was.max_id == count.max_id &&
          was.user_id == owner->second) {
        apps = it->second;
      }
    }
    if (!apps) apps = TRY(ReadSource(conn, source_id, owner->second));
    next->sources.emplace(source_id, apps);
    // `counts` runs in ascending source id, so each user's vector has a fixed order, which the
    // comparison with the old one relies on.
    by_user[owner->second].push_back(apps);
  }
  for (auto& [user, sources] : by_user) {
    // A user whose sources are all unchanged keeps the merged order.
    if (auto it = old->users.find(user); it != old->users.end() && it->second->sources == sources) {
      // The vectors compare by pointer, so they are equal only if the user has the same sources
      // and each list was reused above.
      next->users.emplace(user, it->second);
      continue;
    }
    auto u = std::make_shared<UserApps>();
    u->sources = std::move(sources);
    if (u->sources.size() > 1) u->merged = Merge(u->sources);
    next->users.emplace(user, std::move(u));
  }

  // Only this connection's version is known to match the snapshot read.
  if (seen_.size() >= 16) seen_.clear();
  // Clearing the map at 16 entries bounds it; a connection forgotten that way just syncs once
  // more.
  seen_[conn.serial()] = version;
  // `old` still refers to the previous State, so that is not destroyed while this lock is held.
  std::lock_guard lock(state_mu_);
  state_ = std::move(next);
  return base::Ok();
}

base::Status AppListing::CheckOn(sqlite::Connection& conn) {
  int64_t version = TRY(DataVersion(conn));
  std::lock_guard lock(sync_mu_);
  auto seen = seen_.find(conn.serial());
  // A connection not seen before always syncs, since its version says nothing about the snapshot.
  if (seen != seen_.end() && seen->second == version && Current()->changes == changes_.load()) {
    return base::Ok();
  }
  return SyncOn(conn);
}

base::Result<ListingPage> AppListing::Page(const base::Context& ctx, const ent::Client& db,
                                           std::string_view user, std::optional<int64_t> source_id,
                                           int64_t offset, int64_t limit) {
  TRY(db.driver()->Run(ctx, [this](sqlite::Connection& conn) { return CheckOn(conn); }));
  // This pointer keeps the lists alive while `ids` points into them, and the total and the ids
  // come from one snapshot even if another thread swaps in a new one.
  std::shared_ptr<const State> state = Current();
  ListingPage page;
  auto u = state->users.find(user);
  if (u == state->users.end()) return page;
  const std::vector<int64_t>* ids = &u->second->ids();
  if (source_id) {
    // Only the user's own sources are searched, so another user's source id gives the same empty
    // page as an unknown one.
    const auto& sources = u->second->sources;
    auto it = std::find_if(sources.begin(), sources.end(),
                           [&](const auto& s) { return s->source_id == *source_id; });
    if (it == sources.end()) return page;
    ids = &(*it)->ids;
  }
  page.total = static_cast<int64_t>(ids->size());
  // A range outside the list still reports the total, only without ids.
  if (offset < 0 || limit <= 0 || offset >= page.total) return page;
  auto begin = ids->begin() + offset;
  auto end = ids->begin() + std::min(page.total, offset + limit);
  page.ids.assign(begin, end);
  return page;
}

}  // namespace applisting
