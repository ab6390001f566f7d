// The entity layer against the same statements written directly on the SQLite C API:
// bulk insertion of a catalogue (10,000 cached apps of about 2 KB in batches of 50, one
// transaction) and the browse query (four ContainsFold terms joined by OR, ordered by name,
// a page of 24) over that table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_main.hpp"
#include "ent/client.hpp"
#include "ent/schema/ddl.hpp"

namespace {

// kRows must be a multiple of kBatch: the batch loops read Rows() up to start + kBatch without
// another bound. Here that makes 200 full batches.
constexpr int kRows = 10000;
constexpr int kBatch = 50;

struct AppRow {
  std::string package_id, name, slug, summary, description, versions, latest;
};

std::string Filler(int i, size_t n) {
  std::string s;
  while (s.size() < n) s += "lorem ipsum dolor sit amet " + std::to_string(i) + " ";
  // The loop overshoots by up to one phrase, and this cuts the text to exactly n bytes.
  s.resize(n);
  return s;
}

// Built on the first call and kept for the whole process, so both sides of a comparison insert the
// same strings.
const std::vector<AppRow>& Rows() {
  static const std::vector<AppRow> rows = [] {
    std::vector<AppRow> out;
    for (int i = 0; i < kRows; ++i) {
      AppRow r;
      r.package_id = "com.example.app" + std::to_string(i);
      // Indexes 0, 7, 14 and so on are photos, 1,429 of the 10,000. The browse queries find their
      // matches by this word, which no other searched column holds.
      r.name = (i % 7 == 0 ? "Photo " : "Tool ") + std::to_string(i);
      r.slug = "app-" + std::to_string(i);
      r.summary = Filler(i, 80);
      r.description = "{\"en\":\"" + Filler(i, 600) + "\",\"zh-CN\":\"" + Filler(i + 1, 300) + "\"}";
      std::string version = "{\"version\":\"1." + std::to_string(i % 50) +
                            ".0\",\"changelog\":\"" + Filler(i, 200) +
                            "\",\"downloadUrl\":\"https://example.com/d/" + r.package_id +
                            ".qvb\",\"sha256\":\"" + std::string(64, 'a') + "\",\"size\":123456}";
      r.latest = version;
      r.versions = "[" + version + "," + version + "]";
      out.push_back(std::move(r));
    }
    return out;
  }();
  return rows;
}

// One database for all four benchmarks, with just the two tables they use and a single source row
// that owns every app.
struct Db {
  std::string dir;
  std::shared_ptr<sqlite::Pool> pool;
  std::unique_ptr<ent::Client> client;
  int64_t source_id = 0;

  Db() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bench-ent-XXXXXX").string();
    // mkdtemp fills in the X characters of tmpl and returns the same buffer, which is copied into
    // dir.
    dir = mkdtemp(tmpl.data());
    sqlite::PoolOptions opts;
    opts.uri = "file:" + dir + "/client.db";
    opts.pragmas = {"busy_timeout(10000)", "foreign_keys(1)", "journal_mode(WAL)",
                    "synchronous(NORMAL)"};
    pool = sqlite::Pool::Create(opts);
    client = std::make_unique<ent::Client>(ent::Client::New(pool));
    auto ctx = base::Context::Background();
    (void)client->driver()->Run(ctx, [](sqlite::Connection& c) -> base::Status {
      // The table of sources is created before the table of apps that refers to it by source_id.
      for (const ent::schema::Table* t :
           {&ent::ClientSourceEntity::Desc().table, &ent::ClientSourceAppEntity::Desc().table}) {
        // A failed statement ends the script at once and skips the remaining tables and indexes.
        if (auto s = c.ExecScript(ent::schema::CreateTableSQL(*t)); !s) return s;
        for (const auto& ix : ent::schema::AllIndexes(*t)) {
          if (auto s = c.ExecScript(ent::schema::CreateIndexSQL(*t, ix)); !s) return s;
        }
      }
      return base::Ok();
    });
    // Both browse queries filter on the user "u", so this value must agree with theirs. The id is
    // kept because the inserts store it in each app.
    source_id = client->ClientSource().Create().SetUserID("u").SetName("S").SetURL("https://s")
                    .Save(ctx).value().ID;
  }
  ~Db() {
    // The client and the pool are let go before the files under them are removed.
    client.reset();
    pool.reset();
    std::filesystem::remove_all(dir);
  }
  // Deletes the apps but leaves the source row, so source_id stays valid for the next load.
  void Clear() {
    (void)client->ClientSourceApp().Delete().Exec(base::Context::Background());
  }
  // Runs fn on the raw connection.
  template <class F>
  void Raw(F fn) {
    (void)client->driver()->Run(base::Context::Background(), [&](sqlite::Connection& c) {
      fn(c.raw());
      return base::Ok();
    });
  }
};

// Created on first use and destroyed at process exit, so the benchmarks work on the same file one
// after another.
Db& Shared() {
  static Db db;
  return db;
}

void EntityBulkInsert(benchmark::State& state) {
  Db& db = Shared();
  auto ctx = base::Context::Background();
  for (auto _ : state) {
    // Emptying the table is kept out of the measured time; each iteration then loads into an empty
    // table.
    state.PauseTiming();
    db.Clear();
    state.ResumeTiming();
    // The builders below come from tx and not from the client, which puts all 200 batches into one
    // transaction.
    auto tx = db.client->Tx(ctx).value();
    for (int start = 0; start < kRows; start += kBatch) {
      std::vector<ent::ClientSourceAppCreate> batch;
      batch.reserve(kBatch);
      for (int i = start; i < start + kBatch; ++i) {
        const AppRow& r = Rows()[i];
        batch.push_back(tx.ClientSourceApp().Create().SetSourceID(db.source_id)
                            .SetPackageID(r.package_id).SetName(r.name).SetSlug(r.slug)
                            .SetSummary(r.summary).SetDescriptionI18nJSON(r.description)
                            .SetLatestVersionJSON(r.latest).SetVersionsJSON(r.versions));
      }
      // Building the batch is part of the measured cost, as binding the values is on the other
      // side.
      if (!tx.ClientSourceApp().CreateBulk(std::move(batch)).Exec(ctx)) state.SkipWithError("bulk");
    }
    if (!tx.Commit()) state.SkipWithError("commit");
  }
}

// The same rows through one prepared 50-row INSERT, with the columns the entity layer writes
// (every field: defaults included), in one transaction.
void CApiBulkInsert(benchmark::State& state) {
  Db& db = Shared();
  const auto& info = ent::ClientSourceAppEntity::Desc();
  std::string sql = "INSERT INTO `client_source_apps` (";
  // The id is not in the field list, so SQLite assigns it. The values below are bound by position
  // and must follow the order of info.fields.
  for (size_t i = 0; i < info.fields.size(); ++i) sql += (i ? ", `" : "`") + info.fields[i]->name + "`";
  sql += ") VALUES ";
  // One group of placeholders per row, so the statement fits batches of exactly kBatch rows and no
  // others.
  for (int r = 0; r < kBatch; ++r) {
    sql += r ? ", (" : "(";
    for (size_t i = 0; i < info.fields.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
  }
  sql += " RETURNING `id`";
  for (auto _ : state) {
    state.PauseTiming();
    db.Clear();
    state.ResumeTiming();
    db.Raw([&](sqlite3* h) {
      // One transaction around all batches matches the entity side; without it each INSERT would
      // commit by itself.
      sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v3(h, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      for (int start = 0; start < kRows; start += kBatch) {
        // SQLite numbers parameters from 1. p runs on through the whole batch: 26 values a row, so
        // the second row starts at 27 and the batch ends at 1300.
        int p = 1;
        for (int i = start; i < start + kBatch; ++i) {
          const AppRow& r = Rows()[i];
          std::string now = ent::FormatTime(base::Now());
          auto text = [&](const std::string& v) {
            // SQLite must copy the bytes here: now and the strings made from literals are gone
            // before the statement is stepped.
            sqlite3_bind_text(st, p++, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
          };
          sqlite3_bind_int64(st, p++, db.source_id);
          text("");
          text(r.package_id);
          text(r.name);
          text("{}");
          text(r.slug);
          text(r.summary);
          text("{}");
          text(r.description);
          for (int k = 0; k < 4; ++k) text("");  // author, homepage, license, min_os_version
          sqlite3_bind_null(st, p++);            // category_id
          text("");
          text("{}");
          text("");
          text("");
          sqlite3_bind_int64(st, p++, 0);
          sqlite3_bind_int64(st, p++, 1);
          sqlite3_bind_int64(st, p++, 0);
          text("");
          text(r.latest);
          text(r.versions);
          text(now);
          text(now);
        }
        while (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
        // Makes the statement ready for the next batch; the bindings stay, but each of them is
        // overwritten.
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
      sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    });
  }
}

// Loads the catalogue once per process for the two browse benchmarks. A bulk benchmark that runs
// in between empties the table but loads the same rows again, so the flag need not be cleared.
void FillForBrowse() {
  static bool filled = false;
  if (filled) return;
  filled = true;
  Db& db = Shared();
  db.Clear();
  auto ctx = base::Context::Background();
  // The load happens before the timed loop of the caller, so it costs the browse figures nothing.
  auto tx = db.client->Tx(ctx).value();
  for (int start = 0; start < kRows; start += kBatch) {
    std::vector<ent::ClientSourceAppCreate> batch;
    for (int i = start; i < start + kBatch; ++i) {
      const AppRow& r = Rows()[i];
      batch.push_back(tx.ClientSourceApp().Create().SetSourceID(db.source_id).SetPackageID(r.package_id)
                          .SetName(r.name).SetSlug(r.slug).SetSummary(r.summary)
                          .SetDescriptionI18nJSON(r.description).SetLatestVersionJSON(r.latest)
                          .SetVersionsJSON(r.versions));
    }
    (void)tx.ClientSourceApp().CreateBulk(std::move(batch)).Exec(ctx);
  }
  (void)tx.Commit();
}

// Lower case, while the names say "Photo": a match depends on the case folding in the query.
constexpr const char* kNeedle = "photo";

void EntityBrowseQuery(benchmark::State& state) {
  FillForBrowse();
  Db& db = Shared();
  auto ctx = base::Context::Background();
  using namespace ent::clientsourceapp;
  for (auto _ : state) {
    // One iteration of the benchmark is 1,000 queries, so the printed time is for a thousand
    // pages; the SQLite side repeats as often.
    for (int i = 0; i < 1000; ++i) {
      auto page = db.client->ClientSourceApp().Query()
                      .Where(HasSourceWith(ent::clientsource::UserIDEQ("u")),
                             Or(PackageIDContainsFold(kNeedle), NameContainsFold(kNeedle),
                                SlugContainsFold(kNeedle), SummaryContainsFold(kNeedle)))
                      .Order(ent::Asc(FieldName))
                      .Offset(24)
                      .Limit(24)
                      .All(ctx);
      // Offset 24 and limit 24 ask for the second page. With 1,429 matches it must be full, so any
      // other size means that the query is wrong.
      if (!page || page->size() != 24) state.SkipWithError("browse");
      benchmark::DoNotOptimize(page);
    }
  }
}

// The same statement text, prepared once, rows read into the same record type.
void CApiBrowseQuery(benchmark::State& state) {
  FillForBrowse();
  Db& db = Shared();
  const auto& info = ent::ClientSourceAppEntity::Desc();
  // The column order is the id and then the descriptor's fields; the reads by counter below rely
  // on it.
  std::string cols = "`client_source_apps`.`id`";
  for (const auto* f : info.fields) cols += ", `client_source_apps`.`" + f->name + "`";
  // A format string: %s takes the column name, and the longest result, for package_id, has 55
  // characters and fits the buffer.
  std::string fold = "ent_like_fold(`client_source_apps`.`%s`) LIKE ?";
  auto term = [&](const char* c) {
    char buf[160];
    snprintf(buf, sizeof buf, fold.c_str(), c);
    return std::string(buf);
  };
  std::string sql = "SELECT " + cols +
                    " FROM `client_source_apps` WHERE EXISTS (SELECT `client_sources`.`id` FROM "
                    "`client_sources` WHERE `client_sources`.`id` = `client_source_apps`.`source_id` "
                    "AND `client_sources`.`user_id` = ?) AND (" +
                    term("package_id") + " OR " + term("name") + " OR " + term("slug") + " OR " +
                    term("summary") + ") ORDER BY `client_source_apps`.`name` ASC LIMIT ? OFFSET ?";
  // The percent signs let the word stand anywhere in the text, as in "Photo 7".
  std::string pattern = std::string("%") + kNeedle + "%";
  for (auto _ : state) {
    db.Raw([&](sqlite3* h) {
      sqlite3_stmt* st = nullptr;
      // Prepared once per benchmark iteration, so its cost is spread over the 1,000 runs below.
      sqlite3_prepare_v3(h, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      for (int i = 0; i < 1000; ++i) {
        sqlite3_bind_text(st, 1, "u", 1, SQLITE_STATIC);
        // Parameter 1 is the user, 2 to 5 are the four searched columns, 6 is the limit and 7 the
        // offset. The static binding holds because pattern outlives the loop.
        for (int k = 2; k <= 5; ++k) sqlite3_bind_text(st, k, pattern.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 6, 24);
        sqlite3_bind_int64(st, 7, 24);
        // A new vector for each query, so that the cost of building the records is measured as on
        // the entity side.
        std::vector<ent::ClientSourceApp> page;
        while (sqlite3_step(st) == SQLITE_ROW) {
          ent::ClientSourceApp a;
          auto txt = [&](int c) {
            // The text is read before its byte count, and a NULL column becomes an empty string.
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, c)));
          };
          int c = 0;
          a.ID = sqlite3_column_int64(st, c++);
          a.SourceID = sqlite3_column_int64(st, c++);
          a.ExternalID = txt(c++);
          a.PackageID = txt(c++);
          a.Name = txt(c++);
          a.NameI18nJSON = txt(c++);
          a.Slug = txt(c++);
          a.Summary = txt(c++);
          a.SummaryI18nJSON = txt(c++);
          a.DescriptionI18nJSON = txt(c++);
          a.Author = txt(c++);
          a.Homepage = txt(c++);
          a.License = txt(c++);
          a.MinOsVersion = txt(c++);
          // The type is checked first because a NULL read as an integer would give 0; the counter
          // moves on separately so that it advances in both cases.
          if (sqlite3_column_type(st, c) != SQLITE_NULL) a.CategoryID = sqlite3_column_int64(st, c);
          ++c;
          a.Category = txt(c++);
          a.CategoryI18nJSON = txt(c++);
          a.IconURL = txt(c++);
          a.IconOriginURL = txt(c++);
          a.InstallProtected = sqlite3_column_int64(st, c++) != 0;
          a.CommentsEnabled = sqlite3_column_int64(st, c++) != 0;
          a.OutdatedMarks = sqlite3_column_int64(st, c++);
          a.ScreenshotsJSON = txt(c++);
          a.LatestVersionJSON = txt(c++);
          a.VersionsJSON = txt(c++);
          // A time that does not parse becomes a default value here and does not stop the run.
          a.CreatedAt = ent::ParseTime(txt(c++)).value_or(base::Time{});
          a.UpdatedAt = ent::ParseTime(txt(c++)).value_or(base::Time{});
          page.push_back(std::move(a));
        }
        if (page.size() != 24) state.SkipWithError("browse");
        benchmark::DoNotOptimize(page);
        // Needed before the next round, since SQLite refuses new bindings on a statement that has
        // been stepped and not reset.
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
    });
  }
}

// The iteration counts are fixed so that both sides do equal work: five full loads per run here,
// and one round of 1,000 queries for the browse pair.
BENCHMARK(EntityBulkInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(CApiBulkInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(EntityBrowseQuery)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CApiBrowseQuery)->Unit(benchmark::kMillisecond)->Iterations(1);

// The initializer runs before main and so registers the pairs in time. The first name of each pair
// is the numerator, so a ratio above 1 means that the entity layer is slower.
const bool registered = [] {
  bench::Compare("entity-bulk-insert", "EntityBulkInsert", "CApiBulkInsert");
  bench::Compare("entity-browse-query", "EntityBrowseQuery", "CApiBrowseQuery");
  return true;
}();

}  // namespace
