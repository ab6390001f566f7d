// The catalogue browse as its route runs it: the apps of the user's sources, optionally matched
// by the four case-folding containment tests, counted, and one page of 24 in name order with
// the source of each row. Two cases:
//   entity-browse-search: 10,000 apps in three sources, searched for "фото" (non-ASCII names
//     and term, so the Unicode fold runs);
//   entity-browse-page: 300 apps in one source, no search term, where SQL is cheap and the
//     entity layer's own cost shows.
// The entity layer (Clone, Count, Offset, Limit, WithSource, All) against the same three
// statements prepared once on the SQLite C API (count, page, sources by an IN list), values bound
// in place and rows read into the same records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "bench/bench_db.hpp"
#include "bench/bench_main.hpp"
#include "bench/catalogue_rows.hpp"

namespace bench {
namespace {

constexpr int64_t kPage = 24;
constexpr int64_t kOffset = 24;

struct BrowseCase {
  int rows, sources;
  std::string term;  // empty: no search
  int64_t expect_total;
};

const BrowseCase kSearch{10000, 3, "фото", 1429};
const BrowseCase kPlain{300, 1, "", 300};

struct BrowseDb {
  BenchDb db;
  const BrowseCase& c;
  explicit BrowseDb(const BrowseCase& bc) : c(bc) {
    auto ctx = base::Context::Background();
    auto rows = CatalogueRows(c.rows);
    std::vector<int64_t> ids;
    for (int s = 0; s < c.sources; ++s) {
      auto src = db.client()
                     .ClientSource()
                     .Create()
                     .SetUserID("u")
                     .SetName("Source " + std::to_string(s))
                     .SetURL("https://s" + std::to_string(s) + ".example")
                     .Save(ctx);
      if (!src) std::abort();
      ids.push_back(src->ID);
    }
    auto other = db.client()
                     .ClientSource()
                     .Create()
                     .SetUserID("someone else")
                     .SetName("O")
                     .SetURL("https://o.example")
                     .Save(ctx);
    if (!other) std::abort();
    auto tx = db.client().Tx(ctx);
    if (!tx) std::abort();
    for (int start = 0; start < c.rows; start += 50) {
      std::vector<ent::ClientSourceAppCreate> batch;
      for (int i = start; i < std::min(c.rows, start + 50); ++i) {
        batch.push_back(CreateApp(*tx, ids[static_cast<size_t>(i) % ids.size()], rows[i]));
      }
      if (!tx->ClientSourceApp().CreateBulk(std::move(batch)).Exec(ctx)) std::abort();
    }
    if (!tx->Commit()) std::abort();
  }
};

BrowseDb& Shared(const BrowseCase& c) {
  static BrowseDb search(kSearch);
  static BrowseDb plain(kPlain);
  return &c == &kSearch ? search : plain;
}

struct Page {
  int64_t total = 0;
  std::vector<ent::ClientSourceApp> apps;
};

base::Status CheckPage(const BrowseCase& c, const Page& p) {
  bool sources = std::all_of(p.apps.begin(), p.apps.end(), [](const ent::ClientSourceApp& a) {
    return a.Edges.Source != nullptr;
  });
  if (p.total != c.expect_total || static_cast<int64_t>(p.apps.size()) != kPage || !sources) {
    return base::Fail(base::ErrorKind::Unknown, "wrong page: total " + std::to_string(p.total) +
                                                    ", " + std::to_string(p.apps.size()) + " rows");
  }
  return base::Ok();
}

base::Result<Page> EntityBrowse(const BrowseDb& d) {
  auto ctx = base::Context::Background();
  using namespace ent::clientsourceapp;
  auto q = d.db.client().ClientSourceApp().Query();
  q.Where(HasSourceWith(ent::clientsource::UserIDEQ("u"))).WithSource().Order(ent::Asc(FieldName));
  if (!d.c.term.empty()) {
    q.Where(Or(PackageIDContainsFold(d.c.term), NameContainsFold(d.c.term),
               SlugContainsFold(d.c.term), SummaryContainsFold(d.c.term)));
  }
  Page p;
  p.total = TRY(q.Clone().Count(ctx));
  p.apps = TRY(q.Offset(kOffset).Limit(kPage).All(ctx));
  return p;
}

void EntityBrowse(benchmark::State& state, const BrowseCase& c) {
  BrowseDb& d = Shared(c);
  base::Status st = base::Ok();
  auto page = EntityBrowse(d);  // warm-up
  if (!page) st = base::Fail(page.error());
  for (auto _ : state) {
    if (!st) break;
    page = EntityBrowse(d);
    st = page ? CheckPage(c, *page) : base::Fail(page.error());
    benchmark::DoNotOptimize(page);
  }
  if (!st) state.SkipWithError(st.error().message().c_str());
}

// ---- the C API side ----

const char* kWhereUser =
    " WHERE EXISTS (SELECT `client_sources`.`id` FROM `client_sources` WHERE "
    "`client_sources`.`id` = `client_source_apps`.`source_id` AND `client_sources`.`user_id` = ?)";

std::string SearchSQL() {
  std::string s = " AND (";
  const char* cols[] = {"package_id", "name", "slug", "summary"};
  for (int i = 0; i < 4; ++i) {
    if (i) s += " OR ";
    s += "ent_like_fold(`client_source_apps`.`" + std::string(cols[i]) + "`) LIKE ?";
  }
  return s + ")";
}

std::string Columns(const ent::EntityInfo& info, std::string_view table) {
  std::string cols = "`" + std::string(table) + "`.`id`";
  for (const auto* f : info.fields) cols += ", `" + std::string(table) + "`.`" + f->name + "`";
  return cols;
}

bool ReadApp(sqlite3_stmt* st, ent::ClientSourceApp& a) {
  RowReader r(st);
  r.Int(a.ID);
  r.Int(a.SourceID);
  r.Text(a.ExternalID);
  r.Text(a.PackageID);
  r.Text(a.Name);
  r.Text(a.NameI18nJSON);
  r.Text(a.Slug);
  r.Text(a.Summary);
  r.Text(a.SummaryI18nJSON);
  r.Text(a.DescriptionI18nJSON);
  r.Text(a.Author);
  r.Text(a.Homepage);
  r.Text(a.License);
  r.Text(a.MinOsVersion);
  r.OptInt(a.CategoryID);
  r.Text(a.Category);
  r.Text(a.CategoryI18nJSON);
  r.Text(a.IconURL);
  r.Text(a.IconOriginURL);
  r.Bool(a.InstallProtected);
  r.Bool(a.CommentsEnabled);
  r.Int(a.OutdatedMarks);
  r.Text(a.ScreenshotsJSON);
  r.Text(a.LatestVersionJSON);
  r.Text(a.VersionsJSON);
  return r.Time(a.CreatedAt) && r.Time(a.UpdatedAt);
}

bool ReadSource(sqlite3_stmt* st, ent::ClientSource& s) {
  RowReader r(st);
  r.Int(s.ID);
  for (std::string* t :
       {&s.UserID, &s.Name, &s.URL, &s.Password, &s.DefaultDownloadMirrorID, &s.DefaultRawMirrorID,
        &s.GroupCodesJSON, &s.GroupNamesJSON, &s.LastInvalidGroupCodesJSON, &s.MirrorsJSON,
        &s.CategoriesJSON, &s.AnnouncementsJSON, &s.AdsJSON, &s.MinClientVersion,
        &s.MinClientVersionMessage}) {
    r.Text(*t);
  }
  r.Bool(s.ChatAvailable);
  r.Bool(s.ChatEnabled);
  r.Text(s.AdsPreference);
  r.Text(s.LastEtag);
  if (!r.OptTime(s.LastSync)) return false;
  r.OptText(s.LastError);
  r.OptText(s.LastErrorCode);
  r.Int(s.LastAppCount);
  r.Int(s.LastInstallableCount);
  return r.Time(s.CreatedAt) && r.Time(s.UpdatedAt);
}

struct RawBrowser {
  sqlite3* h;
  const BrowseCase& c;
  RawStmt count, page;
  std::map<size_t, RawStmt> sources;  // by the length of the IN list
  std::string pattern;

  base::Status Prepare() {
    std::string where = std::string(kWhereUser) + (c.term.empty() ? "" : SearchSQL());
    count = TRY(RawStmt::Prepare(h, "SELECT COUNT(*) FROM `client_source_apps`" + where));
    page = TRY(RawStmt::Prepare(
        h, "SELECT " + Columns(ent::ClientSourceAppEntity::Desc(), "client_source_apps") +
               " FROM `client_source_apps`" + where +
               " ORDER BY `client_source_apps`.`name` ASC LIMIT ? OFFSET ?"));
    // The term as the containment tests match it: lower-cased, between "%" (it has no "%", "_"
    // or "\" to escape).
    pattern = "%" + base::ToLowerUnicode(c.term) + "%";
    return base::Ok();
  }

  base::Status BindWhere(sqlite3_stmt* st) {
    TRY(Check(h, BindStatic(st, 1, "u"), SQLITE_OK, "bind"));
    if (c.term.empty()) return base::Ok();
    for (int i = 2; i <= 5; ++i) {
      TRY(Check(h, BindStatic(st, i, pattern), SQLITE_OK, "bind"));
    }
    return base::Ok();
  }

  base::Result<RawStmt*> SourcesStmt(size_t n) {
    auto it = sources.find(n);
    if (it != sources.end()) return &it->second;
    std::string sql = "SELECT " + Columns(ent::ClientSourceEntity::Desc(), "client_sources") +
                      " FROM `client_sources` WHERE `client_sources`.`id` IN (";
    for (size_t i = 0; i < n; ++i) sql += i ? ", ?" : "?";
    RawStmt st = TRY(RawStmt::Prepare(h, sql + ")"));
    return &sources.emplace(n, std::move(st)).first->second;
  }

  base::Result<Page> Browse() {
    Page p;
    sqlite3_stmt* st = count.get();
    TRY(BindWhere(st));
    TRY(Check(h, sqlite3_step(st), SQLITE_ROW, "count"));
    p.total = sqlite3_column_int64(st, 0);
    TRY(Check(h, sqlite3_reset(st), SQLITE_OK, "reset"));

    st = page.get();
    TRY(BindWhere(st));
    int n = sqlite3_bind_parameter_count(st);
    TRY(Check(h, sqlite3_bind_int64(st, n - 1, kPage), SQLITE_OK, "bind"));
    TRY(Check(h, sqlite3_bind_int64(st, n, kOffset), SQLITE_OK, "bind"));
    p.apps.reserve(kPage);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!ReadApp(st, p.apps.emplace_back())) return base::Fail(base::ErrorKind::Database, "time");
    }
    TRY(Check(h, rc, SQLITE_DONE, "page"));
    TRY(Check(h, sqlite3_reset(st), SQLITE_OK, "reset"));
    if (p.apps.empty()) return p;

    std::vector<int64_t> ids;
    for (const auto& a : p.apps) {
      if (std::find(ids.begin(), ids.end(), a.SourceID) == ids.end()) ids.push_back(a.SourceID);
    }
    st = TRY(SourcesStmt(ids.size()))->get();
    for (size_t i = 0; i < ids.size(); ++i) {
      TRY(Check(h, sqlite3_bind_int64(st, static_cast<int>(i + 1), ids[i]), SQLITE_OK, "bind"));
    }
    std::vector<std::shared_ptr<ent::ClientSource>> loaded;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      auto s = std::make_shared<ent::ClientSource>();
      if (!ReadSource(st, *s)) return base::Fail(base::ErrorKind::Database, "time");
      loaded.push_back(std::move(s));
    }
    TRY(Check(h, rc, SQLITE_DONE, "sources"));
    TRY(Check(h, sqlite3_reset(st), SQLITE_OK, "reset"));
    for (auto& a : p.apps) {
      for (const auto& s : loaded) {
        if (s->ID == a.SourceID) a.Edges.Source = s;
      }
      a.Edges.loadedTypes[0] = true;
    }
    return p;
  }
};

void CApiBrowse(benchmark::State& state, const BrowseCase& c) {
  BrowseDb& d = Shared(c);
  auto st = d.db.Raw([&](sqlite3* h) -> base::Status {
    RawBrowser b{h, c, {}, {}, {}, {}};
    TRY(b.Prepare());
    Page page = TRY(b.Browse());  // warm-up
    for (auto _ : state) {
      page = TRY(b.Browse());
      TRY(CheckPage(c, page));
      benchmark::DoNotOptimize(page);
    }
    return base::Ok();
  });
  if (!st) state.SkipWithError(st.error().message().c_str());
}

void EntityBrowseSearch(benchmark::State& s) {
  EntityBrowse(s, kSearch);
}
void CApiBrowseSearch(benchmark::State& s) {
  CApiBrowse(s, kSearch);
}
void EntityBrowsePage(benchmark::State& s) {
  EntityBrowse(s, kPlain);
}
void CApiBrowsePage(benchmark::State& s) {
  CApiBrowse(s, kPlain);
}

BENCHMARK(EntityBrowseSearch)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(CApiBrowseSearch)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(EntityBrowsePage)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(CApiBrowsePage)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

const bool registered = [] {
  Compare("entity-browse-search", "EntityBrowseSearch", "CApiBrowseSearch");
  Compare("entity-browse-page", "EntityBrowsePage", "CApiBrowsePage");
  return true;
}();

}  // namespace
}  // namespace bench
