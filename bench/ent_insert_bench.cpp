// Bulk insertion of a catalogue, as a sync writes it: 10,000 cached apps of about 2 KB in
// batches of 50, in one transaction. The entity layer's CreateBulk against one prepared 50-row
// INSERT on the SQLite C API that binds the same values in place (SQLITE_STATIC) and writes every
// column the entity layer writes, defaults and both times included. Both sides start from an
// empty table after one untimed warm-up insert, on the same connection.
#include <benchmark/benchmark.h>

#include "base/try.hpp"
#include "bench/bench_db.hpp"
#include "bench/bench_main.hpp"
#include "bench/catalogue_rows.hpp"
#include "ent/timeform.hpp"

namespace bench {
namespace {

// Must stay a multiple of kBatch: both insert loops fill whole batches and index rows up to start
// + kBatch - 1 without clamping. 10,000 rows make 200 statements.
constexpr int kRows = 10000;
constexpr int kBatch = 50;

// The rows are built once, outside any timing, and both benchmarks insert the same ones.
struct InsertDb {
  BenchDb db;
  std::vector<AppRow> rows = CatalogueRows(kRows);
  int64_t source_id = 0;
  InsertDb() {
    auto ctx = base::Context::Background();
    auto src = db.client()
                   .ClientSource()
                   .Create()
                   .SetUserID("u")
                   .SetName("S")
                   .SetURL("https://s")
                   .Save(ctx);
    if (!src) std::abort();
    source_id = src->ID;
  }
  // Removes only the apps; the source row stays, so source_id remains valid for the next insert.
  base::Status Clear() const {
    TRY(db.client().ClientSourceApp().Delete().Exec(base::Context::Background()));
    return base::Ok();
  }
};

// Built on the first call and then shared by both benchmarks, which is why each of them starts
// with Clear.
InsertDb& Shared() {
  static InsertDb db;
  return db;
}

// rows must be a multiple of kBatch and at most kRows; the warm-up passes exactly one batch.
base::Status EntityInsert(const InsertDb& d, int rows) {
  auto ctx = base::Context::Background();
  ent::Tx tx = TRY(d.db.client().Tx(ctx));
  for (int start = 0; start < rows; start += kBatch) {
    std::vector<ent::ClientSourceAppCreate> batch;
    batch.reserve(kBatch);
    for (int i = start; i < start + kBatch; ++i)
      batch.push_back(CreateApp(tx, d.source_id, d.rows[i]));
    TRY(tx.ClientSourceApp().CreateBulk(std::move(batch)).Exec(ctx));
  }
  return tx.Commit();
}

void EntityBulkInsert(benchmark::State& state) {
  InsertDb& d = Shared();
  base::Status st = d.Clear();
  if (st) st = EntityInsert(d, kBatch);  // warm-up
  if (st) st = d.Clear();
  for (auto _ : state) {
    if (st) st = EntityInsert(d, kRows);
    // Emptying the table is left out of the measured time, yet it must happen on each pass so that
    // the next insert meets an empty table again.
    state.PauseTiming();
    if (st) st = d.Clear();
    state.ResumeTiming();
    if (!st) break;
  }
  if (!st) state.SkipWithError(st.error().message().c_str());
}

// The statement an expert writes for the same rows: every column, 50 rows a statement.
std::string InsertSQL() {
  // Column names and their order come from the entity description, while RawInsert binds by
  // position. A field added, removed or moved there needs the same change in RawInsert.
  const auto& info = ent::ClientSourceAppEntity::Desc();
  std::string sql = "INSERT INTO `client_source_apps` (";
  for (size_t i = 0; i < info.fields.size(); ++i)
    sql += (i ? ", `" : "`") + info.fields[i]->name + "`";
  sql += ") VALUES ";
  for (int r = 0; r < kBatch; ++r) {
    sql += r ? ", (" : "(";
    for (size_t i = 0; i < info.fields.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
  }
  // With RETURNING, a step yields one result row per inserted row before SQLITE_DONE, so the
  // caller has to step until done.
  return sql + " RETURNING `id`";
}

base::Status RawInsert(sqlite3* h, sqlite3_stmt* st, const InsertDb& d, int rows) {
  if (auto s = Check(h, sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK,
                     "begin");
      !s) {
    return s;
  }
  // One string per row of a batch, because the time text is bound in place and must stay unchanged
  // until the statement has run. A single shared string would be overwritten by the next row.
  std::vector<std::string> times(static_cast<size_t>(kBatch));
  auto run = [&]() -> base::Status {
    for (int start = 0; start < rows; start += kBatch) {
      // p runs on across all rows of a statement: a row takes 26 values, so the second row starts
      // at parameter 27 and the last ends at 1,300. rc keeps the first bind failure and later
      // binds are skipped, so one check after the loop covers them all.
      int p = 1, rc = SQLITE_OK;
      auto text = [&](std::string_view v) {
        if (rc == SQLITE_OK) rc = BindStatic(st, p, v);
        ++p;
      };
      auto num = [&](int64_t v) {
        if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, p, v);
        ++p;
      };
      for (int i = start; i < start + kBatch; ++i) {
        const AppRow& r = d.rows[i];
        std::string& now = times[i - start];
        now = ent::FormatTime(base::Now());
        num(d.source_id);
        text("");  // external_id
        text(r.package_id);
        text(r.name);
        text("{}");
        text(r.slug);
        text(r.summary);
        text("{}");
        text(r.description);
        for (int k = 0; k < 4; ++k) text("");  // author, homepage, license, min_os_version
        if (rc == SQLITE_OK) rc = sqlite3_bind_null(st, p);  // category_id
        ++p;
        text("");
        text("{}");
        text("");
        text("");
        num(0);
        num(1);
        num(0);
        text("");
        text(r.latest);
        text(r.versions);
        text(now);
        text(now);
      }
      TRY(Check(h, rc, SQLITE_OK, "bind"));
      while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
      TRY(Check(h, rc, SQLITE_DONE, "insert"));
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // next batch depends on this.
      TRY(Check(h, sqlite3_reset(st), SQLITE_OK, "reset"));
    }
    return base::Ok();
  };
  base::Status s = run();
  if (!s) {
    // s already holds the first error, so the results of the reset and the rollback are ignored.
    sqlite3_reset(st);
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    return s;
  }
  return Check(h, sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, "commit");
}

void CApiBulkInsert(benchmark::State& state) {
  InsertDb& d = Shared();
  const std::string sql = InsertSQL();
  base::Status st = d.Clear();
  if (st) {
    st = d.db.Raw([&](sqlite3* h) -> base::Status {
      // Prepared once before the loop, so the timed passes only bind and step.
      RawStmt stmt = TRY(RawStmt::Prepare(h, sql));
      base::Status s = RawInsert(h, stmt.get(), d, kBatch);  // warm-up
      if (s)
        s = Check(h, sqlite3_exec(h, "DELETE FROM `client_source_apps`", nullptr, nullptr, nullptr),
                  SQLITE_OK, "delete");
      for (auto _ : state) {
        if (s) s = RawInsert(h, stmt.get(), d, kRows);
        state.PauseTiming();
        if (s)
          s = Check(h,
                    sqlite3_exec(h, "DELETE FROM `client_source_apps`", nullptr, nullptr, nullptr),
                    SQLITE_OK, "delete");
        state.ResumeTiming();
        if (!s) break;
      }
      return s;
    });
  }
  if (!st) state.SkipWithError(st.error().message().c_str());
}

BENCHMARK(EntityBulkInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CApiBulkInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs during static initialization, before main. The strings repeat the benchmark function names,
// so a rename has to be made here too.
const bool registered = [] {
  Compare("entity-bulk-insert", "EntityBulkInsert", "CApiBulkInsert");
  return true;
}();

}  // namespace
}  // namespace bench
