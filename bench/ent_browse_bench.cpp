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
#include "bench/browse_statements.hpp"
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

using Page = BrowsePage;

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
  q.Where(HasSourceWith(ent::clientsource::UserIDEQ("u")))
      .WithSource()
      .Order(ent::Asc(FieldName, FieldID));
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

// ---- the C API side: the same statements, written by hand (browse_statements.hpp) ----

void CApiBrowse(benchmark::State& state, const BrowseCase& c) {
  BrowseDb& d = Shared(c);
  auto st = d.db.Raw([&](sqlite3* h) -> base::Status {
    RawBrowser b(h, "u", c.term, kPage, kOffset);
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
