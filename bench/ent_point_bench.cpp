// Point reads as the settings read makes them: Only of one setting row by its unique key (user
// and key) through the entity layer, against one statement prepared once on the SQLite C API
// and reused, with the key bound in place, the row read into the same record (times parsed)
// and a second step that proves the row is the only one. 600 rows of 100 users; each call reads
// the next key in turn.
#include <benchmark/benchmark.h>

#include "base/try.hpp"
#include "bench/bench_db.hpp"
#include "bench/bench_main.hpp"

namespace bench {
namespace {

constexpr int kUsers = 100;
constexpr const char* kKeys[] = {"client_title",
                                 "comment_display_name",
                                 "default_page_size",
                                 "install_success_dismiss_seconds",
                                 "theme",
                                 "language"};

struct Key {
  std::string user, key;
};

struct PointDb {
  BenchDb db;
  std::vector<Key> keys;
  PointDb() {
    auto ctx = base::Context::Background();
    for (int u = 0; u < kUsers; ++u) {
      for (const char* k : kKeys) {
        Key key{"user-" + std::to_string(u), k};
        auto st = db.client()
                      .ClientSetting()
                      .Create()
                      .SetUserID(key.user)
                      .SetKey(key.key)
                      .SetValue("value of " + key.key)
                      .Exec(ctx);
        if (!st) std::abort();
        keys.push_back(std::move(key));
      }
    }
  }
};

PointDb& Shared() {
  static PointDb db;
  return db;
}

void EntityPointQuery(benchmark::State& state) {
  PointDb& d = Shared();
  auto ctx = base::Context::Background();
  using namespace ent::clientsetting;
  auto read = [&](const Key& k) {
    return d.db.client()
        .ClientSetting()
        .Query()
        .Where(UserIDEQ(std::string(k.user)), KeyEQ(std::string(k.key)))
        .Only(ctx);
  };
  auto first = read(d.keys[0]);  // warm-up
  if (!first) {
    state.SkipWithError(first.error().message().c_str());
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    const Key& k = d.keys[i++ % d.keys.size()];
    auto row = read(k);
    if (!row || row->Key != k.key) {
      state.SkipWithError(row ? "wrong row" : row.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(row->Value.data());
  }
}

base::Status RawRead(sqlite3* h, sqlite3_stmt* st, const Key& k, ent::ClientSetting& out) {
  TRY(Check(h, BindStatic(st, 1, k.user), SQLITE_OK, "bind"));
  TRY(Check(h, BindStatic(st, 2, k.key), SQLITE_OK, "bind"));
  TRY(Check(h, sqlite3_step(st), SQLITE_ROW, "step"));
  RowReader r(st);
  r.Int(out.ID);
  r.Text(out.UserID);
  r.Text(out.Key);
  r.Text(out.Value);
  if (!r.Time(out.CreatedAt) || !r.Time(out.UpdatedAt)) {
    return base::Fail(base::ErrorKind::Database, "bad time");
  }
  TRY(Check(h, sqlite3_step(st), SQLITE_DONE, "step"));
  return Check(h, sqlite3_reset(st), SQLITE_OK, "reset");
}

void CApiPointQuery(benchmark::State& state) {
  PointDb& d = Shared();
  auto st = d.db.Raw([&](sqlite3* h) -> base::Status {
    RawStmt stmt = TRY(
        RawStmt::Prepare(h,
                         "SELECT `id`, `user_id`, `key`, `value`, `created_at`, `updated_at` FROM "
                         "`client_settings` WHERE `user_id` = ? AND `key` = ?"));
    ent::ClientSetting row;
    TRY(RawRead(h, stmt.get(), d.keys[0], row));  // warm-up
    size_t i = 0;
    for (auto _ : state) {
      const Key& k = d.keys[i++ % d.keys.size()];
      ent::ClientSetting r;
      TRY(RawRead(h, stmt.get(), k, r));
      benchmark::DoNotOptimize(r.Value.data());
    }
    return base::Ok();
  });
  if (!st) state.SkipWithError(st.error().message().c_str());
}

BENCHMARK(EntityPointQuery)->MinTime(0.3);
BENCHMARK(CApiPointQuery)->MinTime(0.3);

const bool registered = [] {
  Compare("entity-point-query", "EntityPointQuery", "CApiPointQuery");
  return true;
}();

}  // namespace
}  // namespace bench
