// Queries: predicates and their SQL forms, paging, counting, eager loading, long IN lists.
#include <sqlite3.h>

#include <algorithm>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "ent/errors.hpp"
#include "tests/ent/fixture.hpp"

namespace ent {
namespace {

using testing::EntTest;
using Queries = EntTest;

// Renders a predicate of the app table to SQL text and its arguments.
std::pair<std::string, std::vector<Value>> Render(const Pred<ClientSourceAppEntity>& p) {
  // The writer is given the app table, so a rendered column comes out qualified with that table's
  // name. The text holds a ? for each value and the values travel separately, in the order of
  // their placeholders.
  SqlWriter w("client_source_apps");
  p.render(w);
  return {w.sql(), w.args()};
}

// Compares the exact SQL text without running it, so a change of quoting, qualification or
// placeholders shows here even where the rows found would stay the same.
TEST_F(Queries, PredicateForms) {
  auto [fold, fold_args] = Render(clientsourceapp::NameContainsFold("50%_Off"));
  EXPECT_EQ(fold, "ent_contains_fold(`client_source_apps`.`name`, ?)");
  // Only the case of the needle changes on the way to the argument, from "50%_Off" to "50%_off".
  // The % and _ stay as they are because the function takes plain text and not a LIKE pattern.
  EXPECT_EQ(std::get<std::string>(fold_args[0]), "50%_off");
  auto [plain, plain_args] = Render(clientsourceapp::NameContainsFold("Äpp"));
  EXPECT_EQ(plain, "ent_contains_fold(`client_source_apps`.`name`, ?)");
  EXPECT_EQ(std::get<std::string>(plain_args[0]), "äpp");
  auto [prefix, prefix_args] = Render(clientsourceapp::IconURLHasPrefix("data:"));
  EXPECT_EQ(prefix, "`client_source_apps`.`icon_url` LIKE ?");
  // The wildcard belongs to the bound argument: "data:" becomes "data:%" while the SQL text keeps
  // its single placeholder.
  EXPECT_EQ(std::get<std::string>(prefix_args[0]), "data:%");
  // An empty list turns into the constant FALSE, so the condition matches no row.
  EXPECT_EQ(Render(clientsourceapp::IDIn({})).first, "FALSE");
  // An Or without terms is TRUE and restricts nothing, the opposite of an empty IN list. Code that
  // gathers its terms in a loop gets every row when the loop finds none.
  EXPECT_EQ(Render(clientsourceapp::Or()).first, "TRUE");
  // A single term stands without parentheses. Two or more get them, which keeps the OR together
  // when further conditions are joined to it with AND.
  EXPECT_EQ(Render(clientsourceapp::Or(clientsourceapp::IDEQ(1))).first,
            "`client_source_apps`.`id` = ?");
  EXPECT_EQ(Render(clientsourceapp::Or(clientsourceapp::IDEQ(1), clientsourceapp::IDEQ(2))).first,
            "(`client_source_apps`.`id` = ? OR `client_source_apps`.`id` = ?)");
  // The subquery is tied to the outer row by source_id, so the condition tests the app's own
  // source and adds no duplicate rows as a join could.
  EXPECT_EQ(
      Render(clientsourceapp::HasSourceWith(clientsource::UserIDEQ("u"))).first,
      "EXISTS (SELECT `client_sources`.`id` FROM `client_sources` WHERE `client_sources`.`id` = "
      "`client_source_apps`.`source_id` AND `client_sources`.`user_id` = ?)");
}

TEST_F(Queries, ContainsFoldFoldsBothSidesByUnicodeRules) {
  ClientSource s = MakeSource("u", "https://a");
  MakeApp(s.ID, "com.a", "Äpp Store");
  MakeApp(s.ID, "com.b", "50%_Off deals");
  // A decoy for the needle "50%_off": read as a LIKE pattern, the % would take the second 0 and
  // the _ the space, and this name would match too.
  MakeApp(s.ID, "com.c", "500 Off");
  MakeApp(s.ID, "com.d", "\u212Aelvin");  // KELVIN SIGN lower-cases to an ASCII k
  MakeApp(s.ID, "com.e", "x");
  struct Case {
    std::string needle;
    std::vector<std::string> want;
  } cases[] = {
      {"äpp", {"com.a"}},
      {"ÄPP", {"com.a"}},
      {"STORE", {"com.a"}},
      {"50%_off", {"com.b"}},
      {"%", {"com.b"}},
      {"_", {"com.b"}},
      {"0 o", {"com.c"}},
      {"OFF", {"com.b", "com.c"}},  // ASCII names, compared in place
      {"xyz", {}},
      {"KELVIN", {"com.d"}},
      {"\u212A", {"com.d"}},  // a needle is lower-cased too: an ASCII k
      {"ö", {}},              // a non-ASCII needle in ASCII names
      {"x", {"com.e"}},       // the whole name
      {"xx", {}},             // longer than the name
      {"", {"com.a", "com.b", "com.c", "com.d", "com.e"}},
  };
  // Results are ordered by package id so that they can be compared with the expected lists as they
  // stand. The table's lists must therefore be kept in that order as well.
  for (const auto& c : cases) {
    auto apps = db().ClientSourceApp()
                    .Query()
                    .Where(clientsourceapp::NameContainsFold(c.needle))
                    .Order(Asc(clientsourceapp::FieldPackageID))
                    .All(ctx_);
    ASSERT_TRUE(apps) << apps.error().message();
    std::vector<std::string> got;
    for (const auto& a : *apps) got.push_back(a.PackageID);
    EXPECT_EQ(got, c.want) << c.needle;
  }
}

TEST_F(Queries, PagingCountingAndOrdering) {
  ClientSource s = MakeSource("u", "https://a");
  for (int i = 0; i < 30; ++i) {
    char name[16];
    // The two-digit padding makes text order agree with number order. Without it "app10" would
    // sort before "app5" and the page checks below would not hold.
    snprintf(name, sizeof name, "app%02d", i);
    MakeApp(s.ID, std::string("pkg") + name, name);
  }
  // Holds the filter and the order shared by the checks below. Each of them runs on a clone,
  // because an operation may leave its own settings, such as a limit, on the query it is called
  // on.
  auto q =
      db().ClientSourceApp().Query().Where(clientsourceapp::SourceIDEQ(s.ID)).Order(Desc("name"));
  auto total = q.Clone().Count(ctx_);
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 30);
  // In descending order the first 24 rows are app29 down to app06. That leaves app05 to app00, six
  // rows, although the limit would allow 24.
  auto page = q.Clone().Offset(24).Limit(24).All(ctx_);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 6u);
  EXPECT_EQ(page->front().Name, "app05");
  // SQLite accepts OFFSET only after a LIMIT, so an offset alone is a case of its own. Here 20 of
  // 30 rows are skipped and 10 remain.
  auto offset_only = q.Clone().Offset(20).All(ctx_);
  EXPECT_EQ(offset_only->size(), 10u);
  // A limit of 0 depends on the operation: All takes it as no limit and returns the 30 rows, while
  // IDs takes it literally and returns none.
  EXPECT_EQ(q.Clone().Limit(0).All(ctx_)->size(), 30u);
  EXPECT_TRUE(q.Clone().Limit(0).IDs(ctx_)->empty());
  // A clone given a limit leaves the original without one.
  auto limited = q.Clone().Limit(10);
  EXPECT_EQ(limited.All(ctx_)->size(), 10u);
  EXPECT_EQ(q.Clone().All(ctx_)->size(), 30u);
  // Count respects the paging: after an offset of 25 only 5 of the 30 rows are left, fewer than
  // the limit of 10.
  EXPECT_EQ(q.Clone().Offset(25).Limit(10).Count(ctx_).value(), 5);
  EXPECT_TRUE(q.Clone().Exist(ctx_).value());
  EXPECT_FALSE(
      db().ClientSourceApp().Query().Where(clientsourceapp::SourceIDEQ(99)).Exist(ctx_).value());
  // Unknown columns fail before any statement.
  CountStatements(true);
  auto bad_order = db().ClientSource().Query().Order(Desc("x")).All(ctx_);
  ASSERT_FALSE(bad_order);
  EXPECT_EQ(bad_order.error().message(), "ent: unknown column \"x\" for table \"client_sources\"");
  // Select itself reports nothing; the bad name comes out as the error of All. Its message differs
  // from that of a bad order term and does not name the table.
  auto bad_field = db().ClientSource().Query().Select("nope").All(ctx_);
  ASSERT_FALSE(bad_field);
  EXPECT_EQ(bad_field.error().message(), "ent: invalid field \"nope\" for query");
  EXPECT_EQ(statements_, 0);
  CountStatements(false);
}

// The statement count must not grow with the rows: three apps from two sources take one statement
// for the apps and one for their sources, not one per app.
TEST_F(Queries, EagerLoadingCostsOneStatementPerEdge) {
  ClientSource a = MakeSource("u", "https://a", "A");
  ClientSource b = MakeSource("u", "https://b", "B");
  MakeSource("u", "https://c", "C");  // no apps
  MakeApp(a.ID, "a1", "a1");
  MakeApp(a.ID, "a2", "a2");
  MakeApp(b.ID, "b1", "b1");

  CountStatements(true);
  auto apps = db().ClientSourceApp().Query().WithSource().Order(Asc("name")).All(ctx_);
  ASSERT_TRUE(apps) << apps.error().message();
  EXPECT_EQ(statements_, 2);
  ASSERT_EQ(apps->size(), 3u);
  EXPECT_EQ(apps->at(0).Edges.SourceOrErr().value()->Name, "A");
  EXPECT_EQ(apps->at(2).Edges.SourceOrErr().value()->Name, "B");

  statements_ = 0;
  auto sources = db().ClientSource().Query().WithApps().Order(Asc("name")).All(ctx_);
  ASSERT_TRUE(sources);
  EXPECT_EQ(statements_, 2);
  EXPECT_EQ(sources->at(0).Edges.AppsOrErr().value()->size(), 2u);
  // Source C has no apps, yet its edge counts as loaded and gives an empty list, not an error.
  EXPECT_EQ(sources->at(2).Edges.AppsOrErr().value()->size(), 0u);

  statements_ = 0;
  auto none = db().ClientSource().Query().Where(clientsource::UserIDEQ("x")).WithApps().All(ctx_);
  EXPECT_TRUE(none->empty());
  // With no parent rows there is nothing to look up, so the statement for the edge is left out.
  EXPECT_EQ(statements_, 1);
  CountStatements(false);

  // Without the edge asked for: not loaded.
  auto plain = db().ClientSourceApp().Query().First(ctx_);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(IsNotLoaded(plain->Edges.SourceOrErr().error()));
  EXPECT_EQ(plain->Edges.SourceOrErr().error().message(), "ent: source edge was not loaded");
  auto plain_source = db().ClientSource().Query().First(ctx_);
  EXPECT_EQ(plain_source->Edges.AppsOrErr().error().message(), "ent: apps edge was not loaded");
  // Selected fields still bring the edge column along.
  auto selected = db().ClientSourceApp().Query().Select("name").WithSource().All(ctx_);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->at(0).Edges.SourceOrErr().value()->ID, a.ID);
  // A filtered edge query loads only matching sources; the others are loaded-but-missing.
  auto filtered = db().ClientSourceApp()
                      .Query()
                      .WithSource([](ClientSourceQuery& q) { q.Where(clientsource::NameEQ("A")); })
                      .Order(Asc("name"))
                      .All(ctx_);
  ASSERT_TRUE(filtered);
  // Index 2 is b1, whose source B the filter left out. The error is not-found where an edge that
  // was not asked for gives not-loaded, so a caller can tell the two apart.
  EXPECT_TRUE(IsNotFound(filtered->at(2).Edges.SourceOrErr().error()));
}

// Both users have the same source URL and the same package id, so only the condition on the
// source's user can separate the two apps.
TEST_F(Queries, UserScopedAppsThroughHasSourceWith) {
  ClientSource mine = MakeSource("me", "https://a");
  ClientSource theirs = MakeSource("them", "https://a");
  MakeApp(mine.ID, "p", "Mine");
  MakeApp(theirs.ID, "p", "Theirs");
  auto apps = db().ClientSourceApp()
                  .Query()
                  .Where(clientsourceapp::HasSourceWith(clientsource::UserIDEQ("me")))
                  .All(ctx_);
  ASSERT_TRUE(apps);
  ASSERT_EQ(apps->size(), 1u);
  EXPECT_EQ(apps->at(0).Name, "Mine");
}

// The image clean-up's question, whether a cached app shows an image in one of the local
// spellings of its URL: answered for each spelling and none other, by look-ups in the partial
// index of local icon URLs (a condition written otherwise than the index's makes it a scan of
// every cached app).
TEST_F(Queries, ImagesUnshownByAppsAreAskedOfTheLocalIconIndex) {
  // Stores one image whose hash is the seed letter 64 times, so each seed gives a distinct hash. A
  // failure is recorded with EXPECT and yields 0, since ASSERT cannot be used in a function that
  // returns a value.
  auto image = [&](char seed) {
    auto a = db().ClientAsset()
                 .Create()
                 .SetSha256(std::string(64, seed))
                 .SetMediaType("image/png")
                 .SetSize(1)
                 .SetData(std::string(1, seed))
                 .Save(ctx_);
    EXPECT_TRUE(a) << a.error().message();
    return a ? a->ID : 0;
  };
  const std::string prefix(clientsourceapp::LocalIconURLPrefix);
  struct Case {
    std::string before, after;  // the icon URL around the image's id
    bool shown;
  } cases[] = {
      {prefix, "", true},
      {prefix, "/", true},
      {prefix + "/", "", true},
      {"https://icons.example" + prefix, "", false},
      {"/API/client/v1/assets/", "", false},
      {prefix, "?v=1", false},
      {prefix + "0", "", false},
  };
  ClientSource s = MakeSource("u", "https://a");
  std::vector<int64_t> shown, unshown;
  char seed = 'a';
  // Each case gets an image and an app of its own, and the seed letter keeps hash, package id and
  // slug apart. The URL is compared as text: another host, another letter case, a query string or
  // a leading zero leaves the image unshown.
  for (const Case& c : cases) {
    int64_t id = image(seed);
    auto app = db().ClientSourceApp()
                   .Create()
                   .SetSourceID(s.ID)
                   .SetPackageID(std::string("pkg.") + seed)
                   .SetName("App")
                   .SetSlug(std::string("app-") + seed)
                   .SetIconURL(c.before + std::to_string(id) + c.after)
                   .Save(ctx_);
    ASSERT_TRUE(app) << app.error().message();
    (c.shown ? shown : unshown).push_back(id);
    ++seed;
  }
  // The seven cases use the letters a to g, so z is free. This id is the fifth in the unshown
  // list, which stays ascending as images are created in turn.
  unshown.push_back(image('z'));  // no app at all
  // Each pair is the text before and after the image's id; the three pairs are the spellings that
  // the table marks as shown.
  const auto unused = clientasset::UnshownByApps({{prefix, ""}, {prefix, "/"}, {prefix + "/", ""}});
  std::vector<int64_t> found = db().ClientAsset().Query().Where(unused).IDs(ctx_).value();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, unshown);

  // The same predicate object is rendered behind EXPLAIN QUERY PLAN, so the plan belongs to the
  // very condition whose results were just checked.
  SqlWriter w("client_assets");
  w.Raw("EXPLAIN QUERY PLAN SELECT `id` FROM `client_assets` WHERE ");
  unused.render(w);
  std::vector<std::string> plan;
  auto st = client_->driver()->Run(ctx_, [&](sqlite::Connection& conn) -> base::Status {
    // Column 3 of SQLite's query plan rows is the readable detail of a step. TRY hands an error
    // out of the lambda, where the ASSERT after the run reports it.
    sqlite::Stmt q = TRY(ops::PrepareBound(conn, w));
    while (TRY(q.Step())) plan.emplace_back(q.ColumnText(3));
    return base::Ok();
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [](const std::string& step) {
    return base::Contains(step, "INDEX clientsourceapp_local_icon_url (icon_url=?)");
  })) << base::Join(plan, "\n");
}

TEST_F(Queries, InListsOfAnySize) {
  ClientSource s = MakeSource("u", "https://a");
  std::vector<ClientSourceAppCreate> rows;
  for (int i = 0; i < 500; ++i) {
    rows.push_back(db().ClientSourceApp()
                       .Create()
                       .SetSourceID(s.ID)
                       .SetPackageID("p" + std::to_string(i))
                       .SetName("n")
                       .SetSlug("s"));
  }
  auto created = db().ClientSourceApp().CreateBulk(std::move(rows)).Save(ctx_);
  ASSERT_TRUE(created) << created.error().message();
  std::vector<int64_t> ids;
  // 40000 values are more than SQLite's default limit of 32766 bound parameters, so a list of one
  // placeholder per value would be refused. The range also covers the ids of the 500 rows.
  for (int64_t i = 1; i <= 40000; ++i) ids.push_back(i);
  auto found = db().ClientSourceApp().Query().Where(clientsourceapp::IDIn(ids)).Count(ctx_);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, 500);
  std::vector<std::string> pkgs;
  // These are the even numbers from p0 to p79998. Of the stored p0 to p499 they match every second
  // one, 250 rows.
  for (int i = 0; i < 40000; ++i) pkgs.push_back("p" + std::to_string(i * 2));
  EXPECT_EQ(
      db().ClientSourceApp().Query().Where(clientsourceapp::PackageIDIn(pkgs)).Count(ctx_).value(),
      250);
  EXPECT_EQ(db().ClientSourceApp().Query().Where(clientsourceapp::IDNotIn(ids)).Count(ctx_).value(),
            0);
  auto deleted = db().ClientSourceApp().Delete().Where(clientsourceapp::IDIn(ids)).Exec(ctx_);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 500);
  EXPECT_EQ(db().ClientSourceApp().Delete().Where(clientsourceapp::IDIn({})).Exec(ctx_).value(), 0);
}

TEST_F(Queries, StoredTimeFormAndReadBack) {
  ClientSource s = MakeSource("u", "https://a");
  std::string stored;
  // Reads the columns with plain SQL, because a record read through the client would show the
  // parsed time and not the text that was stored.
  auto st = client_->driver()->Run(ctx_, [&](sqlite::Connection& c) -> base::Status {
    auto stmt =
        TRY(c.Prepare("SELECT created_at, typeof(chat_enabled), chat_enabled FROM client_sources"));
    (void)stmt.Step();
    stored = std::string(stmt.ColumnText(0));
    EXPECT_EQ(stmt.ColumnText(1), "integer");
    EXPECT_EQ(stmt.ColumnInt(2), 1);
    return base::Ok();
  });
  ASSERT_TRUE(st);
  EXPECT_TRUE(base::Contains(stored, " m=+")) << stored;
  auto got = db().ClientSource().Get(ctx_, s.ID);
  // The instant and the zone offset survive the round trip. The monotonic clock reading, which the
  // stored text carries after " m=+", is dropped on reading.
  EXPECT_EQ(got->CreatedAt.UnixNano(), s.CreatedAt.UnixNano());
  EXPECT_EQ(got->CreatedAt.offset, s.CreatedAt.offset);
  EXPECT_FALSE(got->CreatedAt.mono_ns.has_value());
  // A row written by another program in ISO form still reads.
  ASSERT_TRUE(client_->driver()->Run(ctx_, [&](sqlite::Connection& c) {
    return c.Exec("UPDATE client_sources SET last_sync = '2024-05-06T07:08:09.5Z'");
  }));
  auto iso = db().ClientSource().Get(ctx_, s.ID);
  ASSERT_TRUE(iso) << iso.error().message();
  EXPECT_EQ(base::FormatRFC3339Nano(*iso->LastSync), "2024-05-06T07:08:09.5Z");
  ASSERT_TRUE(client_->driver()->Run(ctx_, [&](sqlite::Connection& c) {
    return c.Exec("UPDATE client_sources SET last_sync = 12345");
  }));
  // A bare integer is not taken for Unix seconds: the read of the whole record fails.
  EXPECT_FALSE(db().ClientSource().Get(ctx_, s.ID));
}

}  // namespace
}  // namespace ent
