// The browsing API over real HTTP against the built service: paging with the user's page size,
// the order of equal names, search (also of non-ASCII text), the source filter, other users'
// apps, and the members each app record writes or leaves out.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>

#include "base/time.hpp"
#include "ent/client.hpp"
#include "support/api_suite.hpp"
#include "support/service_db.hpp"

namespace {

namespace js = boost::json;
using testsupport::ExpectAPIError;

// Puts rows straight into the service's database through the ent client, so a test can store
// values that no request had to pass first, such as broken JSON. The helpers that return an id
// give 0 when the save fails, after recording the failure.
class Store : public testsupport::ServiceDB {
 public:
  using ServiceDB::ServiceDB;
  int64_t Source(const std::string& user, const std::string& name = "Store") {
    auto s = db_->ClientSource()
                 .Create()
                 .SetUserID(user)
                 .SetName(name)
                 .SetURL("https://" + user + "-" + std::to_string(++sources_) + ".test/index.json")
                 .Save(ctx);
    // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and so cannot stand in a
    // function that returns an id.
    EXPECT_TRUE(s) << s.error().message();
    return s ? s->ID : 0;
  }
  using Edit = std::function<void(ent::ClientSourceAppCreate&)>;
  // Fills in a plain app whose slug equals its package id and whose time is the epoch. A search
  // hit on the package id is therefore a hit on the slug too, unless the edit sets another slug.
  int64_t App(int64_t source, const std::string& package, const std::string& name,
              const Edit& edit = nullptr) {
    auto b = db_->ClientSourceApp()
                 .Create()
                 .SetSourceID(source)
                 .SetPackageID(package)
                 .SetName(name)
                 .SetSlug(package)
                 .SetUpdatedAt(base::Time::FromUnix(0));
    // Runs after the defaults and before the save, so an edit can replace a default (slug, time)
    // as well as add members.
    if (edit) edit(b);
    auto a = b.Save(ctx);
    EXPECT_TRUE(a) << a.error().message();
    return a ? a->ID : 0;
  }
  // Stores the setting as raw text, which lets a test try values that are no numbers. A failed
  // ASSERT leaves just this helper; the calling test goes on.
  void PageSize(const std::string& user, const std::string& value) {
    auto s = db_->ClientSetting()
                 .Create()
                 .SetUserID(user)
                 .SetKey("default_page_size")
                 .SetValue(value)
                 .Save(ctx);
    ASSERT_TRUE(s) << s.error().message();
  }

 private:
  // Counts the sources of all users together; it is raised before its use, so the first URL
  // carries 1.
  int sources_ = 0;
};

// Tests write rows through store_ and read them back with Call over HTTP. The user names differ
// from test to test, so rows of one test cannot turn up in another's lists; a new test should pick
// names of its own.
class AppsAPI : public testsupport::APISuite<Store> {
 protected:
  // The "name" members of a list answer, in order.
  static std::vector<std::string> Names(const testsupport::APIAnswer& a) {
    std::vector<std::string> out;
    // An answer that is no JSON object gives an empty list instead of an exception from at(), so
    // the caller's own check reports the failure.
    if (!a.json.is_object()) return out;
    for (const auto& app : a.json.at("apps").as_array()) {
      out.emplace_back(app.at("name").as_string());
    }
    return out;
  }
  static std::string Pagination(const testsupport::APIAnswer& a) {
    // Falls back to the raw body, so a failed comparison prints what the service really sent.
    return a.json.is_object() ? js::serialize(a.json.at("pagination")) : a.body;
  }
};

// Compares the whole body, final newline included. A user without apps gets 200 with an empty
// array, and totalPages is 0 while page stays 1.
TEST_F(AppsAPI, EmptyList) {
  auto a = Call("nobody", "GET", "/apps");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body,
            "{\"apps\":[],\"pagination\":{\"page\":1,\"pageSize\":24,\"totalItems\":0,"
            "\"totalPages\":0}}\n");
}

TEST_F(AppsAPI, PagesAndPageSizes) {
  int64_t src = store_->Source("pager");
  for (int i = 0; i < 30; ++i) {
    // The padding to two digits makes name order equal to number order: app00 to app29. Without it
    // "app10" would sort before "app2", and the first names expected below would be wrong.
    std::string name = (i < 10 ? "app0" : "app") + std::to_string(i);
    store_->App(src, "pkg." + name, name);
  }
  struct Case {
    std::string query;
    size_t count;
    std::string first;
    std::string pagination;
  };
  // With 30 apps and 24 to a page, page 2 holds 30 - 24 = 6 and starts at app24; with 7 to a page
  // there are 5 pages, the last holding 2. A page past the end is an empty 200, not an error.
  // Sizes above 100 are cut to 100, while zero, negative and unreadable numbers give the default,
  // 24 for the size and 1 for the page. A leading blank (%20) counts as unreadable here.
  const Case cases[] = {
      {"", 24, "app00", R"({"page":1,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?page=2", 6, "app24", R"({"page":2,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?page=3", 0, "", R"({"page":3,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?pageSize=1000", 30, "app00",
       R"({"page":1,"pageSize":100,"totalItems":30,"totalPages":1})"},
      {"?pageSize=7&page=2", 7, "app07",
       R"({"page":2,"pageSize":7,"totalItems":30,"totalPages":5})"},
      {"?pageSize=0", 24, "app00", R"({"page":1,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?pageSize=-1", 24, "app00", R"({"page":1,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?pageSize=x", 24, "app00", R"({"page":1,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?pageSize=%205", 24, "app00", R"({"page":1,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?page=0", 24, "app00", R"({"page":1,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?page=-2", 24, "app00", R"({"page":1,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?page=x", 24, "app00", R"({"page":1,"pageSize":24,"totalItems":30,"totalPages":2})"},
      {"?page=%202", 24, "app00", R"({"page":1,"pageSize":24,"totalItems":30,"totalPages":2})"},
  };
  for (const auto& c : cases) {
    auto a = Call("pager", "GET", "/apps" + c.query);
    ASSERT_EQ(a.status, 200) << c.query << ": " << a.body;
    std::vector<std::string> names = Names(a);
    EXPECT_EQ(names.size(), c.count) << c.query;
    // Page 3 is empty and has no first name to read; the count check above has covered it already.
    if (!names.empty()) {
      EXPECT_EQ(names[0], c.first) << c.query;
    }
    EXPECT_EQ(Pagination(a), c.pagination) << c.query;
  }
}

TEST_F(AppsAPI, TheUsersDefaultPageSize) {
  // The stored default follows the limits of the query value, cut to 100 and falling back to 24,
  // with one difference: blanks around it are trimmed, so " 30 " counts as 30 where the query's "
  // 5" does not.
  const std::pair<std::string, int> cases[] = {
      {"50", 50}, {"500", 100}, {"0", 24}, {"-3", 24}, {"abc", 24}, {" 30 ", 30},
  };
  int n = 0;
  for (const auto& [value, want] : cases) {
    // A new user for each value, sized0 to sized5, so a setting stored for one case cannot act on
    // the next. None of them has apps; the page size is reported all the same.
    std::string user = "sized" + std::to_string(n++);
    store_->PageSize(user, value);
    auto a = Call(user, "GET", "/apps");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json.at("pagination").at("pageSize").as_int64(), want) << value;
    // A page size in the query still wins.
    EXPECT_EQ(Call(user, "GET", "/apps?pageSize=3").json.at("pagination").at("pageSize"), 3);
  }
}

TEST_F(AppsAPI, OrderedByNameThenIdAcrossPages) {
  int64_t src = store_->Source("order");
  // Saved in mixed order so that neither insertion nor id order passes by chance. The expected
  // order is by bytes: the capitals A and B (65, 66) come before a and b (97, 98).
  for (const char* name : {"b", "A", "a", "B"}) store_->App(src, std::string("pkg.") + name, name);
  EXPECT_EQ(Names(Call("order", "GET", "/apps")), (std::vector<std::string>{"A", "B", "a", "b"}));

  // Equal names: one app per page, each exactly once, by id.
  int64_t twins = store_->Source("twins");
  std::vector<int64_t> ids;
  for (int i = 0; i < 5; ++i)
    ids.push_back(store_->App(twins, "pkg.twin" + std::to_string(i), "Twin"));
  // With one app to a page, ties left unordered could show one twin twice and another never. Page
  // 1 must hold ids[0] and page 5 ids[4].
  for (size_t page = 1; page <= ids.size(); ++page) {
    auto a = Call("twins", "GET", "/apps?pageSize=1&page=" + std::to_string(page));
    ASSERT_EQ(a.json.at("apps").as_array().size(), 1u);
    EXPECT_EQ(a.json.at("apps").at(0).at("id").as_int64(), ids[page - 1]) << page;
  }
}

TEST_F(AppsAPI, Search) {
  // The ten apps below differ in where a text can match: name, package id, summary or slug. "Five"
  // and "aXb" are decoys that would match if % and _ acted as wildcards.
  int64_t src = store_->Source("seeker");
  store_->App(src, "org.camera", "Camera");
  store_->App(src, "org.web", "webcam");
  store_->App(src, "tools.camtool", "Tool");
  store_->App(src, "org.summary", "Described",
              [](auto& b) { b.SetSummary("A CAMERA-free summary, 50% off"); });
  store_->App(src, "org.fivehundred", "Five", [](auto& b) { b.SetSummary("500 apps"); });
  store_->App(src, "org.axb", "aXb");
  store_->App(src, "org.a_b", "a_b");
  store_->App(src, "org.app", "äpp");
  store_->App(src, "org.upper", "Äpp");
  store_->App(src, "org.slug", "Slugged", [](auto& b) { b.SetSlug("photo-booth"); });
  struct Case {
    std::string q;
    std::vector<std::string> names;
  };
  // "CAM" finds Camera and webcam by name, Tool by its package id and Described by its summary, in
  // byte order of the names. "50%25" decodes to "50%" and must not find "500 apps"; "a_b" must not
  // find "aXb". Blanks around the text are trimmed. "Äpp" precedes "äpp" because its second UTF-8
  // byte is lower (84 against A4). "BOOTH" occurs in a slug and nowhere else.
  const Case cases[] = {
      {"CAM", {"Camera", "Described", "Tool", "webcam"}},
      {"%20camera%20", {"Camera", "Described"}},
      {"50%25", {"Described"}},
      {"a_b", {"a_b"}},
      {"%C3%A4pp", {"Äpp", "äpp"}},  // äpp
      {"%C3%84PP", {"Äpp", "äpp"}},  // ÄPP: letter case of non-ASCII letters is folded too
      {"BOOTH", {"Slugged"}},
      {"nothing-like-it", {}},
  };
  for (const auto& c : cases) {
    auto a = Call("seeker", "GET", "/apps?q=" + c.q);
    ASSERT_EQ(a.status, 200) << c.q << ": " << a.body;
    EXPECT_EQ(Names(a), c.names) << c.q;
    // The total counts the matches, not the user's ten apps, so paging through a search ends at
    // the right place.
    EXPECT_EQ(a.json.at("pagination").at("totalItems").as_int64(),
              static_cast<int64_t>(c.names.size()))
        << c.q;
  }
  EXPECT_EQ(Names(Call("seeker", "GET", "/apps?q=%20%20")).size(), 10u);  // blanks: no filter
}

TEST_F(AppsAPI, SourceFilterAndOtherUsers) {
  int64_t mine = store_->Source("owner", "Mine");
  int64_t second = store_->Source("owner", "Second");
  int64_t theirs = store_->Source("stranger", "Theirs");
  int64_t app = store_->App(mine, "org.mine", "Mine app");
  store_->App(second, "org.second", "Second app");
  int64_t foreign = store_->App(theirs, "org.theirs", "Their app");

  EXPECT_EQ(Names(Call("owner", "GET", "/apps")),
            (std::vector<std::string>{"Mine app", "Second app"}));
  // A blank filter means no filter, and blanks before an id are trimmed. The id of another user's
  // source is a well-formed number, so it gives an empty list and not an error.
  const std::pair<std::string, std::vector<std::string>> filters[] = {
      {std::to_string(mine), {"Mine app"}}, {"%20" + std::to_string(second), {"Second app"}},
      {"", {"Mine app", "Second app"}},     {"%20%20", {"Mine app", "Second app"}},
      {std::to_string(theirs), {}},
  };
  for (const auto& [id, want] : filters) {
    auto a = Call("owner", "GET", "/apps?sourceId=" + id);
    ASSERT_EQ(a.status, 200) << id << ": " << a.body;
    EXPECT_EQ(Names(a), want) << id;
  }
  // Text that is no positive whole number is refused with 400 instead of being ignored, unlike a
  // bad page or page size.
  for (std::string bad : {"abc", "0", "-1", "1.5"}) {
    ExpectAPIError(Call("owner", "GET", "/apps?sourceId=" + bad), 400, "INVALID_SOURCE_ID",
                   "Invalid source id");
  }

  auto one = Call("owner", "GET", "/apps/" + std::to_string(app));
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.json.at("app").at("sourceName"), "Mine");
  // Another user's app answers just as an id that does not exist, so the answer does not reveal
  // that the app is there.
  for (std::string path :
       {"/apps/" + std::to_string(foreign), "/apps/" + std::to_string(foreign) + "/versions",
        std::string("/apps/987654")}) {
    ExpectAPIError(Call("owner", "GET", path), 404, "APP_NOT_FOUND", "App not found");
  }
  // The id in the path is read more strictly than the source filter: "%201", a blank and then 1,
  // is refused here.
  for (std::string bad : {"abc", "0", "-5", "%201"}) {
    ExpectAPIError(Call("owner", "GET", "/apps/" + bad), 400, "INVALID_ID", "Invalid app id");
    ExpectAPIError(Call("owner", "GET", "/apps/" + bad + "/versions"), 400, "INVALID_ID",
                   "Invalid app id");
  }
}

TEST_F(AppsAPI, RecordMembersAndOmissions) {
  int64_t src = store_->Source("shapes", "Shapes <&>");
  const std::string version =
      R"({"version":"1.2.0","downloadUrl":"https://dl.test/a.qvb","sha256":"ab","size":42})";
  // Sets the optional members to values whose output differs from what is stored: the languages
  // are stored with zh-CN first and come out with en first, and " All " comes out trimmed.
  // Category id 0 must still be written, since set to zero is not the same as unset. The icon's
  // origin URL is stored but does not appear in the answer.
  int64_t full = store_->App(src, "org.full", "Full", [&](auto& b) {
    b.SetExternalID("17")
        .SetNameI18nJSON(R"({"zh-CN":"全","en":"Full"})")
        .SetSummary("All members")
        .SetSummaryI18nJSON(R"({"en":" All "})")
        .SetDescriptionI18nJSON(R"({"en":"Long"})")
        .SetAuthor("Ann")
        .SetHomepage("https://full.test")
        .SetLicense("MIT")
        .SetMinOsVersion("5.1")
        .SetCategoryID(0)
        .SetCategory("Tools")
        .SetCategoryI18nJSON(R"({"en":"Tools"})")
        .SetIconURL("/api/client/v1/assets/3")
        .SetIconOriginURL("https://full.test/icon.png")
        .SetInstallProtected(true)
        .SetCommentsEnabled(false)
        .SetOutdatedMarks(2)
        .SetScreenshotsJSON(
            R"([{"imageUrl":"https://full.test/s.png","deviceType":"MOBILE","createdAt":"2024-05-01T10:00:00Z"}])")
        .SetLatestVersionJSON(version)
        .SetVersionsJSON("[" + version + "]")
        .SetUpdatedAt(base::Time::FromUnix(1714557600, 500000000));
  });
  // Screenshots that are no JSON and a nameI18n that is an array, not an object, are left out of
  // the record; they do not fail the request.
  int64_t bare = store_->App(src, "org.bare", "Bare", [](auto& b) {
    b.SetScreenshotsJSON("not json").SetNameI18nJSON("[1]").SetCommentsEnabled(true);
  });
  // A stored JSON null reads as no versions, the same as the unset column of the bare app; the
  // check at the end asks for both.
  int64_t null_versions =
      store_->App(src, "org.null", "Null", [](auto& b) { b.SetVersionsJSON("null"); });

  auto got = Call("shapes", "GET", "/apps/" + std::to_string(full));
  ASSERT_EQ(got.status, 200) << got.body;
  const std::string v =
      R"({"version":"1.2.0","downloadUrl":"https://dl.test/a.qvb","sha256":"ab","size":42})";
  EXPECT_EQ(
      got.body,
      "{\"app\":{\"id\":" + std::to_string(full) + ",\"sourceId\":" + std::to_string(src) +
          R"(,"sourceName":"Shapes \u003c\u0026\u003e","externalId":"17","packageId":"org.full",)"
          R"("name":"Full","nameI18n":{"en":"Full","zh-CN":"全"},"slug":"org.full",)"
          R"("summary":"All members","summaryI18n":{"en":"All"},"descriptionI18n":{"en":"Long"},)"
          R"("author":"Ann","homepage":"https://full.test","license":"MIT","minOSVersion":"5.1",)"
          R"("categoryId":0,"category":"Tools","categoryI18n":{"en":"Tools"},)"
          R"("iconUrl":"/api/client/v1/assets/3","installProtected":true,"commentsEnabled":false,)"
          R"("outdatedMarks":2,"screenshots":[{"imageUrl":"https://full.test/s.png",)"
          R"("deviceType":"MOBILE","createdAt":"2024-05-01T10:00:00Z"}],)"
          R"("latestVersion":)" +
          v + R"(,"versions":[)" + v + R"(],"updatedAt":"2024-05-01T10:00:00.5Z"}})" + "\n");

  auto minimal = Call("shapes", "GET", "/apps/" + std::to_string(bare));
  ASSERT_EQ(minimal.status, 200) << minimal.body;
  // Shows which members stay when unset: externalId and summary as empty strings and the two
  // flags, while author, category, icon, marks and versions are left out.
  EXPECT_EQ(
      minimal.body,
      "{\"app\":{\"id\":" + std::to_string(bare) + ",\"sourceId\":" + std::to_string(src) +
          R"(,"sourceName":"Shapes \u003c\u0026\u003e","externalId":"","packageId":"org.bare",)"
          R"("name":"Bare","slug":"org.bare","summary":"","installProtected":false,)"
          R"("commentsEnabled":true,"updatedAt":"1970-01-01T00:00:00Z"}})" +
          "\n");

  EXPECT_EQ(Call("shapes", "GET", "/apps/" + std::to_string(full) + "/versions").body,
            "{\"versions\":[" + v + "]}\n");
  for (int64_t id : {bare, null_versions}) {
    EXPECT_EQ(Call("shapes", "GET", "/apps/" + std::to_string(id) + "/versions").body,
              "{\"versions\":[]}\n");
  }
}

TEST_F(AppsAPI, RowsThatCannotBeRead) {
  int64_t src = store_->Source("broken");
  store_->App(src, "org.fine", "Fine");
  // The version columns are strict where screenshots and translated names are lenient: broken JSON
  // in the latest version, or blanks alone in the versions, makes the row unreadable.
  int64_t latest = store_->App(src, "org.latest", "Latest",
                               [](auto& b) { b.SetLatestVersionJSON("{not json"); });
  int64_t spaces =
      store_->App(src, "org.spaces", "Spaces", [](auto& b) { b.SetVersionsJSON("  "); });
  // Unreadable rows on the page fail the whole list, though "Fine" is intact; the list does not
  // skip them silently.
  ExpectAPIError(Call("broken", "GET", "/apps"), 500, "APP_LIST_FAILED",
                 "Could not read app cache");
  for (int64_t id : {latest, spaces}) {
    ExpectAPIError(Call("broken", "GET", "/apps/" + std::to_string(id)), 500, "APP_LOAD_FAILED",
                   "Could not read app cache");
    ExpectAPIError(Call("broken", "GET", "/apps/" + std::to_string(id) + "/versions"), 500,
                   "APP_LOAD_FAILED", "Could not read app cache");
  }
  // The search leaves the broken rows out of the result, so the same user's list can be answered
  // again.
  EXPECT_EQ(Names(Call("broken", "GET", "/apps?q=fine")), (std::vector<std::string>{"Fine"}));
}

// An older version stored the catalogue time "0000-01-01T00:00:00+14:00" as year -1, which no
// reader takes back. That app is still listed, shown and has its versions; its time reads as the
// epoch, as a catalogue time that cannot be read does.
TEST_F(AppsAPI, AStoredTimeThatCannotBeReadCostsOnlyThatTime) {
  int64_t src = store_->Source("year-1");
  const std::string version = R"({"version":"1.0","downloadUrl":"https://dl.test/o.qvb"})";
  // Saved first with a readable time, because the setter takes a base::Time; the SQL below then
  // puts the unreadable text into the column.
  int64_t old = store_->App(src, "org.old", "Old", [&](auto& b) {
    b.SetLatestVersionJSON(version)
        .SetVersionsJSON("[" + version + "]")
        .SetUpdatedAt(base::Time::FromUnix(1714528800));
  });
  // A neighbour with a good time, to show that the bad one neither fails the list nor changes
  // another app's time.
  store_->App(src, "org.new", "New",
              [](auto& b) { b.SetUpdatedAt(base::Time::FromUnix(1714528800)); });
  store_->Exec(
      "UPDATE client_source_apps SET updated_at = '-0001-12-31 10:00:00 +0000 UTC' "
      "WHERE id = " +
      std::to_string(old));

  auto list = Call("year-1", "GET", "/apps");
  ASSERT_EQ(list.status, 200) << list.body;
  // Ordered by name, so index 0 below is the app with the good time and index 1 the one whose time
  // reads as the epoch.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"New", "Old"}));
  const auto& apps = list.json.at("apps").as_array();
  EXPECT_EQ(apps.at(0).at("updatedAt"), "2024-05-01T02:00:00Z");
  EXPECT_EQ(apps.at(1).at("updatedAt"), "1970-01-01T00:00:00Z");

  auto one = Call("year-1", "GET", "/apps/" + std::to_string(old));
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.json.at("app").at("updatedAt"), "1970-01-01T00:00:00Z");
  EXPECT_EQ(one.json.at("app").at("latestVersion").at("version"), "1.0");
  auto versions = Call("year-1", "GET", "/apps/" + std::to_string(old) + "/versions");
  ASSERT_EQ(versions.status, 200) << versions.body;
  EXPECT_EQ(versions.json.at("versions").as_array().size(), 1u);
}

}  // namespace
