// The sources API over real HTTP against the built service: answer shapes, every refusal and
// its order, user isolation, the update's reset rules, the password rules and the all-or-nothing
// delete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <memory>

#include "ent/client.hpp"
#include "jsonx/encode.hpp"
#include "support/api_suite.hpp"
#include "support/service_db.hpp"

namespace {

using testsupport::CallAPI;
using testsupport::Service;
namespace js = boost::json;

// The service's database, opened from the test as a second writer.
class Store : public testsupport::ServiceDB {
 public:
  using ServiceDB::ServiceDB;
  ent::ClientSource Source(int64_t id) {
    auto s = db_->ClientSource().Get(ctx, id);
    EXPECT_TRUE(s) << s.error().message();
    return s.value_or(ent::ClientSource{});
  }
  int64_t App(int64_t source, const std::string& pkg) {
    auto a = db_->ClientSourceApp()
                 .Create()
                 .SetSourceID(source)
                 .SetPackageID(pkg)
                 .SetName(pkg)
                 .SetSlug(pkg)
                 .Save(ctx);
    EXPECT_TRUE(a) << a.error().message();
    return a ? a->ID : 0;
  }
  int64_t IconLink(int64_t app, const std::string& bytes) {
    auto asset = db_->ClientAsset()
                     .Create()
                     .SetSha256("sha-" + bytes)
                     .SetMediaType("image/png")
                     .SetSize(static_cast<int64_t>(bytes.size()))
                     .SetData(bytes)
                     .Save(ctx);
    EXPECT_TRUE(asset) << asset.error().message();
    if (!asset) return 0;
    auto link = db_->ClientAssetLink()
                    .Create()
                    .SetAssetID(asset->ID)
                    .SetOwnerType("source_app")
                    .SetOwnerID(app)
                    .SetRole("icon")
                    .Save(ctx);
    EXPECT_TRUE(link) << link.error().message();
    return asset->ID;
  }
  template <class C>
  int64_t Count(C client) {
    return client.Query().Count(ctx).value_or(-1);
  }
};

using Answer = testsupport::APIAnswer;

class SourcesAPI : public testsupport::APISuite<Store> {
 protected:
  // One request acting for the user.
  static Answer Do(const std::string& user, std::string method, const std::string& path,
                   std::string body = "") {
    return Call(user, std::move(method), path, std::move(body));
  }
  static void ExpectError(const Answer& a, int status, std::string_view code,
                          std::string_view message) {
    testsupport::ExpectAPIError(a, status, code, message);
  }
  // Creates a source and returns its id.
  static int64_t Create(const std::string& user, const js::object& body) {
    auto a = Do(user, "POST", "/sources", jsonx::Encode(body));
    EXPECT_EQ(a.status, 201) << a.body;
    if (!a.json.is_object()) return 0;
    return a.json.at("source").at("id").as_int64();
  }
  static js::object Body(std::string name, std::string url) {
    return {{"name", name}, {"url", url}};
  }
};

TEST_F(SourcesAPI, CreatedSourceShapeAndMemberOrder) {
  js::object body = Body("  Main store ", "HTTPS://Store.Example.COM/feed/c.json/#frag");
  body["password"] = "  s3cret ";
  body["groupCodes"] = js::array{"abc123", "ABC123", "bad", " xyz789"};
  auto a = Do("shape", "POST", "/sources", jsonx::Encode(body));
  ASSERT_EQ(a.status, 201) << a.body;
  int64_t id = a.json.at("source").at("id").as_int64();
  EXPECT_EQ(a.body,
            "{\"source\":{\"id\":" + std::to_string(id) +
                ",\"name\":\"Main store\",\"url\":\"https://store.example.com/feed/c.json\","
                "\"password\":\"\",\"hasPassword\":true,\"defaultDownloadMirrorId\":\"\","
                "\"defaultRawMirrorId\":\"\",\"groupCodes\":[\"ABC123\",\"XYZ789\"],"
                "\"clientPolicy\":{},\"githubMirrors\":[],\"chatAvailable\":false,"
                "\"chatEnabled\":true,\"adsPreference\":\"unset\",\"lastAppCount\":0,"
                "\"lastInstallableCount\":0}}\n");
  auto row = store_->Source(id);
  EXPECT_EQ(row.Password, "s3cret");
  EXPECT_EQ(row.UserID, "shape");
  EXPECT_EQ(row.GroupCodesJSON, "[\"ABC123\",\"XYZ789\"]");

  // What a sync stores shows in the list, with the omission rules of each document; the
  // password stays out of every answer.
  ASSERT_TRUE(
      store_->db()
          .ClientSource()
          .UpdateOneID(id)
          .SetGroupNamesJSON("[{\"name\":\"Staff\",\"code\":\"ABC123\"}]")
          .SetCategoriesJSON("[{\"id\":1,\"name\":\"Tools\",\"slug\":\"tools\"}]")
          .SetAnnouncementsJSON("[{\"enabled\":true,\"level\":\"info\",\"title\":\"Hi\"}]")
          .SetAdsJSON("not json")
          .SetMinClientVersion("1.2.0")
          .SetLastInvalidGroupCodesJSON("[\"QQQ111\"]")
          .SetMirrorsJSON(
              "[{\"id\":\"ghm_a\",\"kind\":\"download\",\"name\":\"A\",\"url\":\"https://a\"}]")
          .SetChatAvailable(true)
          .SetAdsPreference("enabled")
          .SetLastSync(base::Time::FromUnix(1714552200, 250000000))
          .SetLastError("boom")
          .SetLastErrorCode("network")
          .SetLastAppCount(7)
          .SetLastInstallableCount(5)
          .Exec(store_->ctx));
  auto list = Do("shape", "GET", "/sources");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body,
            "{\"sources\":[{\"id\":" + std::to_string(id) +
                ",\"name\":\"Main store\",\"url\":\"https://store.example.com/feed/c.json\","
                "\"password\":\"\",\"hasPassword\":true,\"defaultDownloadMirrorId\":\"\","
                "\"defaultRawMirrorId\":\"\",\"groupCodes\":[\"ABC123\",\"XYZ789\"],"
                "\"groups\":[{\"name\":\"Staff\",\"code\":\"ABC123\"}],"
                "\"categories\":[{\"id\":1,\"name\":\"Tools\",\"slug\":\"tools\"}],"
                "\"announcements\":[{\"enabled\":true,\"level\":\"info\",\"title\":\"Hi\"}],"
                "\"clientPolicy\":{\"minVersion\":\"1.2.0\"},"
                "\"lastInvalidGroupCodes\":[\"QQQ111\"],"
                "\"githubMirrors\":[{\"id\":\"ghm_a\",\"kind\":\"download\",\"name\":\"A\","
                "\"url\":\"https://a\"}],\"chatAvailable\":true,\"chatEnabled\":true,"
                "\"adsPreference\":\"enabled\",\"lastSync\":\"2024-05-01T08:30:00.25Z\","
                "\"lastError\":\"boom\",\"lastErrorCode\":\"network\",\"lastAppCount\":7,"
                "\"lastInstallableCount\":5}]}\n");
}

TEST_F(SourcesAPI, ListIsPerUserAndMostRecentlyUpdatedFirst) {
  EXPECT_EQ(Do("lister", "GET", "/sources").body, "{\"sources\":[]}\n");
  int64_t a = Create("lister", Body("A", "https://a.example/c.json"));
  int64_t b = Create("lister", Body("B", "https://b.example/c.json"));
  Create("someone-else", Body("C", "https://a.example/c.json"));  // same URL, other user
  auto list = Do("lister", "GET", "/sources");
  ASSERT_EQ(list.json.at("sources").as_array().size(), 2u);
  EXPECT_EQ(list.json.at("sources").at(0).at("id").as_int64(), b);
  auto upd = Do("lister", "PATCH", "/sources/" + std::to_string(a),
                jsonx::Encode(Body("A2", "https://a.example/c.json")));
  ASSERT_EQ(upd.status, 200) << upd.body;
  list = Do("lister", "GET", "/sources");
  EXPECT_EQ(list.json.at("sources").at(0).at("id").as_int64(), a);
  EXPECT_EQ(list.json.at("sources").at(0).at("name").as_string(), "A2");
}

TEST_F(SourcesAPI, CreateRefusalsInOrder) {
  struct Case {
    std::string body;
    int status;
    std::string code, message;
  } cases[] = {
      {"", 400, "INVALID_JSON", "Invalid JSON request body"},
      {"{", 400, "INVALID_JSON", "Invalid JSON request body"},
      {"{\"name\":\"a\",\"url\":\"https://h\",\"id\":3}", 400, "INVALID_JSON",
       "Invalid JSON request body"},
      {"{\"name\":\"a\",\"url\":\"https://h\"}{}", 400, "INVALID_JSON",
       "Invalid JSON request body"},
      {"{\"name\":5,\"url\":\"https://h\"}", 400, "INVALID_JSON", "Invalid JSON request body"},
      {"{\"name\":\"a\",\"url\":\"https://h\",\"chatEnabled\":\"yes\"}", 400, "INVALID_JSON",
       "Invalid JSON request body"},
      // The ads preference is tested before the name, the name before the URL.
      {"{\"name\":\" \",\"url\":\"nope\",\"adsPreference\":\"\"}", 422, "VALIDATION_ERROR",
       "Ads preference must be unset, enabled, or disabled"},
      {"{\"name\":\" \",\"url\":\"nope\",\"adsPreference\":\"always\"}", 422, "VALIDATION_ERROR",
       "Ads preference must be unset, enabled, or disabled"},
      {"{\"name\":\" \",\"url\":\"nope\"}", 422, "VALIDATION_ERROR", "Source name is required"},
      {"{\"url\":\"https://h\"}", 422, "VALIDATION_ERROR", "Source name is required"},
      {"null", 422, "VALIDATION_ERROR", "Source name is required"},  // like an empty object
      {"{\"name\":\"a\",\"url\":\"https://h:0/c.json\"}", 422, "VALIDATION_ERROR",
       "Valid source URL is required"},
      {"{\"name\":\"a\",\"url\":\"https://h:65536/c.json\"}", 422, "VALIDATION_ERROR",
       "Valid source URL is required"},
      {"{\"name\":\"a\",\"url\":\"https://h%2Fx/c.json\"}", 422, "VALIDATION_ERROR",
       "Valid source URL is required"},
      {"{\"name\":\"a\"}", 422, "VALIDATION_ERROR", "Valid source URL is required"},
      {"{\"name\":\"a\",\"url\":\"ftp://h/c.json\"}", 422, "VALIDATION_ERROR",
       "Valid source URL is required"},
      {"{\"name\":\"a\",\"url\":\"https://user:pw@/c.json\"}", 422, "VALIDATION_ERROR",
       "Valid source URL is required"},
      {"{\"name\":\"a\",\"url\":\"http://:8080/feed\"}", 422, "VALIDATION_ERROR",
       "Valid source URL is required"},
      {"{\"name\":\"a\",\"url\":\"https://h/c.json\",\"password\":\"a\\nb\"}", 422,
       "VALIDATION_ERROR", "Source password must not contain line breaks or NUL characters"},
      {"{\"name\":\"a\",\"url\":\"https://h/c.json\",\"password\":\"a\\rb\"}", 422,
       "VALIDATION_ERROR", "Source password must not contain line breaks or NUL characters"},
      {"{\"name\":\"a\",\"url\":\"https://h/c.json\",\"password\":\"a\\u0000b\"}", 422,
       "VALIDATION_ERROR", "Source password must not contain line breaks or NUL characters"},
      {"{\"name\":\"a\",\"url\":\"https://h/c.json\",\"defaultRawMirrorId\":\"ghm_x\"}", 422,
       "VALIDATION_ERROR", "Default mirror is not available until the source has been synced"},
      {"{\"name\":\"a\",\"url\":\"https://h/c.json\",\"defaultDownloadMirrorId\":\"ghm_x\"}", 422,
       "VALIDATION_ERROR", "Default mirror is not available until the source has been synced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ExpectError(Do("refused", "POST", "/sources", c.body), c.status, c.code, c.message);
  }
  std::string big = "{\"name\":\"" + std::string(1 << 20, 'x') + "\",\"url\":\"https://h\"}";
  ExpectError(Do("refused", "POST", "/sources", big), 400, "INVALID_JSON",
              "Invalid JSON request body");
  EXPECT_EQ(Do("refused", "GET", "/sources").body, "{\"sources\":[]}\n");
}

TEST_F(SourcesAPI, CreateOptionsAndDuplicates) {
  js::object body = Body("N", "https://dup.example/c.json");
  body["chatEnabled"] = false;
  body["adsPreference"] = " Enabled ";
  body["password"] = "\t \n";               // white space only: no password
  body["defaultDownloadMirrorId"] = "   ";  // blank mirror ids are accepted
  auto a = Do("dups", "POST", "/sources", jsonx::Encode(body));
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_FALSE(a.json.at("source").at("chatEnabled").as_bool());
  EXPECT_EQ(a.json.at("source").at("adsPreference").as_string(), "enabled");
  EXPECT_FALSE(a.json.at("source").at("hasPassword").as_bool());
  // Null members count as not given.
  auto n = Do("dups", "POST", "/sources",
              "{\"name\":\"N2\",\"url\":\"https://null.example\",\"chatEnabled\":null,"
              "\"adsPreference\":null,\"password\":null,\"groupCodes\":null}");
  ASSERT_EQ(n.status, 201) << n.body;
  EXPECT_TRUE(n.json.at("source").at("chatEnabled").as_bool());
  EXPECT_EQ(n.json.at("source").at("adsPreference").as_string(), "unset");

  for (std::string url : {"https://dup.example/c.json/", "https://DUP.example/c.json#x",
                          "HTTPS://dup.example/c.json//", "https://d%75p.example/c.json"}) {
    ExpectError(Do("dups", "POST", "/sources", jsonx::Encode(Body("Other", url))), 409,
                "SOURCE_EXISTS", "Source URL already exists");
  }
  // The query is part of the URL: a different query is a different source.
  EXPECT_EQ(
      Do("dups", "POST", "/sources", jsonx::Encode(Body("Q", "https://dup.example/c.json?dir=/")))
          .status,
      201);
}

// A source behind HTTP Basic keeps its user information in the URL: it can be added, and a row
// of that form stays editable by every change the web client sends (the whole source back).
TEST_F(SourcesAPI, URLsWithUserInformationAreKeptAndStayEditable) {
  // A row stored in that form, edited as the web client does: the ads buttons and the edit form
  // each send the source back as it was answered.
  auto stored = store_->db()
                    .ClientSource()
                    .Create()
                    .SetUserID("basic")
                    .SetName("Old")
                    .SetURL("https://bob:pw@old.example/index.json")
                    .SetLastEtag("\"t\"")
                    .Save(store_->ctx);
  ASSERT_TRUE(stored) << stored.error().message();
  auto created =
      Do("basic", "POST", "/sources",
         jsonx::Encode(Body("B", "HTTPS://alice:s3cr%40t@Basic.Example/feed/index.json/")));
  EXPECT_EQ(created.status, 201) << created.body;
  const std::string url = "https://alice:s3cr%40t@basic.example/feed/index.json";
  std::vector<int64_t> ids = {stored->ID};
  if (created.status == 201) {
    EXPECT_EQ(created.json.at("source").at("url").as_string(), url);
    ids.push_back(created.json.at("source").at("id").as_int64());
    EXPECT_EQ(store_->Source(ids.back()).URL, url);
  }
  for (int64_t source : ids) {
    js::object listed;
    Answer list = Do("basic", "GET", "/sources");
    for (const auto& s : list.json.at("sources").as_array()) {
      if (s.at("id").as_int64() == source) listed = s.as_object();
    }
    js::object body{{"name", listed.at("name")},
                    {"url", listed.at("url")},
                    {"groupCodes", js::array{}},
                    {"chatEnabled", listed.at("chatEnabled")},
                    {"adsPreference", "disabled"}};
    auto a = Do("basic", "PATCH", "/sources/" + std::to_string(source), jsonx::Encode(body));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json.at("source").at("adsPreference").as_string(), "disabled");
    EXPECT_EQ(store_->Source(source).URL, listed.at("url").as_string());
  }
  EXPECT_EQ(store_->Source(stored->ID).LastEtag, "\"t\"");  // nothing that fetches changed

  // New credentials in the URL are a new URL: the next sync fetches the whole catalogue.
  auto renewed = Do("basic", "PATCH", "/sources/" + std::to_string(stored->ID),
                    jsonx::Encode(Body("Old", "https://bob:new@old.example/index.json")));
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_EQ(store_->Source(stored->ID).LastEtag, "");
}

TEST_F(SourcesAPI, PathIdsAndOtherUsersSources) {
  int64_t mine = Create("owner", Body("Mine", "https://mine.example"));
  std::string valid = jsonx::Encode(Body("X", "https://x.example"));
  for (std::string id : {"0", "-1", "abc", "99999999999999999999", "1.5"}) {
    SCOPED_TRACE(id);
    // The id is refused before the body is read.
    ExpectError(Do("owner", "PATCH", "/sources/" + id, "{"), 400, "INVALID_ID",
                "Invalid source id");
    ExpectError(Do("owner", "DELETE", "/sources/" + id), 400, "INVALID_ID", "Invalid source id");
  }
  ExpectError(Do("owner", "DELETE", "/sources/sync"), 400, "INVALID_ID", "Invalid source id");
  // Another user's id is not found, also before the mirror checks.
  std::string with_mirror =
      "{\"name\":\"X\",\"url\":\"https://x.example\",\"defaultRawMirrorId\":\"nope\"}";
  ExpectError(Do("intruder", "PATCH", "/sources/" + std::to_string(mine), with_mirror), 404,
              "SOURCE_NOT_FOUND", "Source not found");
  ExpectError(Do("intruder", "DELETE", "/sources/" + std::to_string(mine)), 404, "SOURCE_NOT_FOUND",
              "Source not found");
  EXPECT_EQ(store_->Source(mine).Name, "Mine");
  // Leading zeros and a plus sign read as the same number.
  auto plus = Do("owner", "PATCH", "/sources/+00" + std::to_string(mine), valid);
  EXPECT_EQ(plus.status, 200) << plus.body;
  // Body refusals come after the id and before the look-up.
  ExpectError(Do("intruder", "PATCH", "/sources/" + std::to_string(mine), "{\"name\":\"\"}"), 422,
              "VALIDATION_ERROR", "Source name is required");
}

TEST_F(SourcesAPI, UpdateMirrorsChecks) {
  int64_t id = Create("mirrors", Body("M", "https://m.example"));
  ASSERT_TRUE(store_->db()
                  .ClientSource()
                  .UpdateOneID(id)
                  .SetMirrorsJSON("[{\"id\":\"ghm_d\",\"kind\":\"download\",\"name\":\"D\","
                                  "\"url\":\"https://d\"},{\"id\":\"ghm_r\",\"kind\":\"raw\","
                                  "\"name\":\"R\",\"url\":\"https://r\"}]")
                  .Exec(store_->ctx));
  auto patch = [&](std::string download, std::string raw) {
    js::object b = Body("M", "https://m.example");
    b["defaultDownloadMirrorId"] = download;
    b["defaultRawMirrorId"] = raw;
    return Do("mirrors", "PATCH", "/sources/" + std::to_string(id), jsonx::Encode(b));
  };
  ExpectError(patch("ghm_r", ""), 422, "VALIDATION_ERROR",
              "Default download mirror is not available from this source");
  ExpectError(patch("GHM_D", ""), 422, "VALIDATION_ERROR",
              "Default download mirror is not available from this source");
  ExpectError(patch("ghm_none", "ghm_none"), 422, "VALIDATION_ERROR",
              "Default download mirror is not available from this source");
  ExpectError(patch("", "ghm_d"), 422, "VALIDATION_ERROR",
              "Default raw mirror is not available from this source");
  auto ok = patch(" ghm_d ", "ghm_r");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json.at("source").at("defaultDownloadMirrorId").as_string(), "ghm_d");
  EXPECT_EQ(ok.json.at("source").at("defaultRawMirrorId").as_string(), "ghm_r");
  auto cleared = patch("", "");
  EXPECT_EQ(cleared.json.at("source").at("defaultDownloadMirrorId").as_string(), "");
  EXPECT_EQ(store_->Source(id).DefaultRawMirrorID, "");
}

TEST_F(SourcesAPI, UpdateResetsAndPasswordRules) {
  struct Case {
    std::string what;
    js::object body;  // name and URL are added unless given
    bool etag_cleared, groups_cleared;
    std::string password;  // stored afterwards
  } cases[] = {
      {"name only",
       {{"name", "Renamed"}, {"groupCodes", {"ABC123", "XYZ789"}}},
       false,
       false,
       "pw"},
      {"codes left out clear them", {{"name", "Renamed"}}, true, true, "pw"},
      {"password absent keeps it",
       {{"groupCodes", js::array{"ABC123", "XYZ789"}}},
       false,
       false,
       "pw"},
      {"password null keeps it",
       {{"password", nullptr}, {"groupCodes", {"ABC123", "XYZ789"}}},
       false,
       false,
       "pw"},
      {"same password",
       {{"password", " pw "}, {"groupCodes", {"ABC123", "XYZ789"}}},
       false,
       false,
       "pw"},
      {"new password",
       {{"password", "new"}, {"groupCodes", {"ABC123", "XYZ789"}}},
       true,
       false,
       "new"},
      {"empty password clears it",
       {{"password", ""}, {"groupCodes", {"ABC123", "XYZ789"}}},
       true,
       false,
       ""},
      {"codes in another order and case",
       {{"groupCodes", {"xyz789", " abc123", "ABC123", "bad"}}},
       false,
       false,
       "pw"},
      {"codes changed", {{"groupCodes", js::array{"ABC123"}}}, true, true, "pw"},
      {"url changed",
       {{"url", "https://moved.example/c.json"}, {"groupCodes", {"ABC123", "XYZ789"}}},
       true,
       true,
       "pw"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    js::object create = Body("Reset", "https://reset.example/c.json");
    create["password"] = "pw";
    create["groupCodes"] = js::array{"ABC123", "XYZ789"};
    create["chatEnabled"] = false;
    create["adsPreference"] = "disabled";
    std::string user = "reset-" + c.what;
    int64_t id = Create(user, create);
    ASSERT_TRUE(store_->db()
                    .ClientSource()
                    .UpdateOneID(id)
                    .SetLastEtag("\"etag\"")
                    .SetGroupNamesJSON("[{\"name\":\"G\"}]")
                    .SetLastInvalidGroupCodesJSON("[\"QQQ111\"]")
                    .Exec(store_->ctx));
    js::object body = c.body;
    if (!body.contains("name")) body["name"] = "Reset";
    if (!body.contains("url")) body["url"] = "https://reset.example/c.json";
    auto a = Do(user, "PATCH", "/sources/" + std::to_string(id), jsonx::Encode(body));
    ASSERT_EQ(a.status, 200) << a.body;
    const auto& dto = a.json.at("source");
    EXPECT_EQ(dto.at("password").as_string(), "");
    EXPECT_EQ(dto.at("hasPassword").as_bool(), !c.password.empty());
    // Chat flag and ads preference left out keep their stored values.
    EXPECT_FALSE(dto.at("chatEnabled").as_bool());
    EXPECT_EQ(dto.at("adsPreference").as_string(), "disabled");
    auto row = store_->Source(id);
    EXPECT_EQ(row.Password, c.password);
    EXPECT_EQ(row.LastEtag.empty(), c.etag_cleared);
    EXPECT_EQ(row.GroupNamesJSON.empty(), c.groups_cleared);
    EXPECT_EQ(row.LastInvalidGroupCodesJSON.empty(), c.groups_cleared);
  }
}

TEST_F(SourcesAPI, UpdateToAnotherSourcesURLConflicts) {
  Create("conflict", Body("One", "https://one.example"));
  int64_t two = Create("conflict", Body("Two", "https://two.example"));
  ExpectError(Do("conflict", "PATCH", "/sources/" + std::to_string(two),
                 jsonx::Encode(Body("Two", "https://ONE.example/"))),
              409, "SOURCE_EXISTS", "Source URL already exists");
  EXPECT_EQ(store_->Source(two).URL, "https://two.example");
}

TEST_F(SourcesAPI, DeleteRemovesAppsIconsAndImagesLeftWithoutLinks) {
  int64_t keep = Create("deleter", Body("Keep", "https://keep.example"));
  int64_t gone = Create("deleter", Body("Gone", "https://gone.example"));
  int64_t app1 = store_->App(gone, "pkg.one");
  int64_t app2 = store_->App(gone, "pkg.two");
  int64_t kept_app = store_->App(keep, "pkg.kept");
  int64_t own_icon = store_->IconLink(app1, "own-icon");
  store_->IconLink(app2, "icon-two");
  int64_t kept_icon = store_->IconLink(kept_app, "kept-icon");

  auto a = Do("deleter", "DELETE", "/sources/" + std::to_string(gone));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"ok\":true}\n");
  EXPECT_FALSE(store_->db().ClientSource().Get(store_->ctx, gone));
  auto apps = store_->db().ClientSourceApp().Query().All(store_->ctx);
  ASSERT_TRUE(apps);
  ASSERT_EQ(apps->size(), 1u);
  EXPECT_EQ((*apps)[0].ID, kept_app);
  EXPECT_FALSE(store_->db().ClientAsset().Get(store_->ctx, own_icon));
  EXPECT_TRUE(store_->db().ClientAsset().Get(store_->ctx, kept_icon));
  EXPECT_EQ(store_->Count(store_->db().ClientAssetLink()), 1);
  ExpectError(Do("deleter", "DELETE", "/sources/" + std::to_string(gone)), 404, "SOURCE_NOT_FOUND",
              "Source not found");
}

// Failures part-way through a delete leave the source, its apps and their icons as they were.
TEST(SourcesAPIFailures, DeleteIsAllOrNothing) {
  Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  Store store(svc.DatabasePath());
  auto create =
      CallAPI(svc, "u", "POST", "/sources", "{\"name\":\"S\",\"url\":\"https://s.example\"}");
  ASSERT_EQ(create.status, 201) << create.body;
  int64_t id = create.json.at("source").at("id").as_int64();
  int64_t app = store.App(id, "pkg");
  int64_t icon = store.IconLink(app, "icon");

  struct Case {
    std::string trigger, message;
  } cases[] = {
      // The source row refuses to go after its apps were deleted.
      {"CREATE TRIGGER injected BEFORE DELETE ON client_sources BEGIN SELECT RAISE(ABORT, "
       "'injected'); END;",
       "Could not delete source"},
      // The icon links refuse to go after the source was deleted.
      {"CREATE TRIGGER injected BEFORE DELETE ON client_asset_links BEGIN SELECT RAISE(ABORT, "
       "'injected'); END;",
       "Could not delete source apps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger);
    store.Exec(c.trigger);
    auto a = CallAPI(svc, "u", "DELETE", "/sources/" + std::to_string(id));
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, "{\"error\":{\"code\":\"SOURCE_DELETE_FAILED\",\"message\":\"" + c.message +
                          "\"}}\n");
    store.Exec("DROP TRIGGER injected;");
    EXPECT_TRUE(store.db().ClientSource().Get(store.ctx, id));
    EXPECT_TRUE(store.db().ClientSourceApp().Get(store.ctx, app));
    EXPECT_TRUE(store.db().ClientAsset().Get(store.ctx, icon));
    EXPECT_EQ(store.Count(store.db().ClientAssetLink()), 1);
  }
  auto a = CallAPI(svc, "u", "DELETE", "/sources/" + std::to_string(id));
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_FALSE(store.db().ClientAsset().Get(store.ctx, icon));
}

// The images are cleaned up after the commit; when that fails, the delete still stands.
TEST(SourcesAPIFailures, DeleteSucceedsWhenTheImageCleanUpFails) {
  Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  Store store(svc.DatabasePath());
  auto create = [&](const std::string& url) {
    auto a = CallAPI(svc, "u", "POST", "/sources", "{\"name\":\"S\",\"url\":\"" + url + "\"}");
    EXPECT_EQ(a.status, 201) << a.body;
    return a.status == 201 ? a.json.at("source").at("id").as_int64() : 0;
  };
  int64_t id = create("https://s.example");
  int64_t app = store.App(id, "pkg");
  int64_t icon = store.IconLink(app, "icon");

  store.Exec(
      "CREATE TRIGGER injected BEFORE DELETE ON client_assets BEGIN SELECT RAISE(ABORT, "
      "'injected'); END;");
  auto a = CallAPI(svc, "u", "DELETE", "/sources/" + std::to_string(id));
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "{\"ok\":true}\n");
  EXPECT_FALSE(store.db().ClientSource().Get(store.ctx, id));
  EXPECT_FALSE(store.db().ClientSourceApp().Get(store.ctx, app));
  EXPECT_EQ(store.Count(store.db().ClientAssetLink()), 0);
  EXPECT_TRUE(store.db().ClientAsset().Get(store.ctx, icon));  // left behind, without a link
  store.Exec("DROP TRIGGER injected;");

  // Linked again (a later sync reuses the stored bytes) and unlinked, it goes.
  int64_t again = create("https://again.example");
  int64_t other_app = store.App(again, "pkg");
  ASSERT_TRUE(store.db()
                  .ClientAssetLink()
                  .Create()
                  .SetAssetID(icon)
                  .SetOwnerType("source_app")
                  .SetOwnerID(other_app)
                  .SetRole("icon")
                  .Save(store.ctx));
  EXPECT_EQ(CallAPI(svc, "u", "DELETE", "/sources/" + std::to_string(again)).status, 200);
  EXPECT_FALSE(store.db().ClientAsset().Get(store.ctx, icon));
}

// The database file removed while the service runs: calls fail, and no new empty file appears.
TEST(SourcesAPIFailures, VanishedDatabaseFileIsNotCreatedAgain) {
  Service svc({.env = {{"CLIENT_DB_MAX_IDLE_CONNS", "0"}}});  // every call opens a connection
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  const std::string db = svc.DatabasePath();
  struct stat st {};
  ASSERT_EQ(::stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(CallAPI(svc, "u", "GET", "/sources").status, 200);

  for (const std::string& f : {db, db + "-wal", db + "-shm"}) std::remove(f.c_str());
  auto list = CallAPI(svc, "u", "GET", "/sources");
  EXPECT_EQ(list.status, 500) << list.body;
  EXPECT_EQ(list.body,
            "{\"error\":{\"code\":\"SOURCE_LIST_FAILED\",\"message\":\"Could not list "
            "sources\"}}\n");
  auto create =
      CallAPI(svc, "u", "POST", "/sources", "{\"name\":\"S\",\"url\":\"https://s.example\"}");
  EXPECT_EQ(create.status, 500) << create.body;
  EXPECT_NE(::stat(db.c_str(), &st), 0) << "the database file was created again";
}

TEST(SourcesAPIFailures, ListAndCreateFailures) {
  Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  Store store(svc.DatabasePath());
  store.Exec(
      "CREATE TRIGGER injected BEFORE INSERT ON client_sources BEGIN SELECT RAISE(ABORT, "
      "'injected'); END;");
  auto create =
      CallAPI(svc, "u", "POST", "/sources", "{\"name\":\"S\",\"url\":\"https://s.example\"}");
  EXPECT_EQ(create.status, 500);
  EXPECT_EQ(create.body,
            "{\"error\":{\"code\":\"SOURCE_CREATE_FAILED\",\"message\":\"Could not create "
            "source\"}}\n");
  store.Exec("ALTER TABLE client_sources RENAME TO client_sources_gone;");
  auto list = CallAPI(svc, "u", "GET", "/sources");
  EXPECT_EQ(list.status, 500);
  EXPECT_EQ(list.body,
            "{\"error\":{\"code\":\"SOURCE_LIST_FAILED\",\"message\":\"Could not list "
            "sources\"}}\n");
}

}  // namespace
