// The settings API over real HTTP against the built service: the document and its defaults, the
// update rules, refusals that change nothing, per-user rows, and all-or-nothing writes.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <memory>

#include "ent/client.hpp"
#include "jsonx/encode.hpp"
#include "support/api_suite.hpp"
#include "support/service_db.hpp"

namespace {

using testsupport::Service;
namespace js = boost::json;

// The service's database, opened from the test as a second writer.
class Store : public testsupport::ServiceDB {
 public:
  using ServiceDB::ServiceDB;
  // The stored value of a user's setting, or "<none>".
  std::string Setting(const std::string& user, const std::string& key) {
    auto row = db_->ClientSetting()
                   .Query()
                   .Where(ent::clientsetting::UserIDEQ(user), ent::clientsetting::KeyEQ(key))
                   .Only(ctx);
    return row ? row->Value : "<none>";
  }
};

// The answer of the settings route, with its "settings" member when there is one.
struct Answer : testsupport::APIAnswer {
  // Stays JSON null when the answer has no such member, as with an error, so tests check the
  // status or the body before they rely on a key.
  js::value settings;
};

Answer CallSettings(Service& svc, const std::string& user, std::string method,
                    std::string body = "") {
  Answer a{testsupport::CallAPI(svc, user, std::move(method), "/settings", std::move(body)), {}};
  // The type is checked first because as_object needs an object; an answer of another kind leaves
  // settings null.
  if (a.json.is_object() && a.json.as_object().contains("settings")) {
    a.settings = a.json.at("settings");
  }
  return a;
}

// Compared byte for byte with whole answers, so the key order and the closing newline count. The
// last-run keys are absent here because they appear only once they have a value.
constexpr const char* kDefaults =
    "{\"settings\":{\"clientTitle\":\"\",\"commentDisplayName\":\"\","
    "\"defaultCommentDisplayName\":\"Pindle user\",\"defaultPageSize\":24,"
    "\"autoSyncEnabled\":false,\"autoSyncIntervalMinutes\":60,\"syncOnStartup\":false,"
    "\"installSuccessDismissSeconds\":3,\"autoUpdateEnabled\":false,"
    "\"autoUpdateIntervalMinutes\":60}}\n";

constexpr const char* kSaveFailed =
    "{\"error\":{\"code\":\"SETTING_SAVE_FAILED\",\"message\":\"Could not save settings\"}}\n";

// The static helpers reach svc_ without an instance, so the service is shared by the tests of the
// suite. Each test therefore uses user ids of its own; reusing one would let rows of another test
// show up in its answers.
class SettingsAPI : public testsupport::APISuite<Store> {
 protected:
  static Answer Get(const std::string& user) { return CallSettings(*svc_, user, "GET"); }
  // Takes an object and encodes it, so it can only send well-formed JSON. Tests of malformed or
  // bare bodies call CallSettings with the raw text instead.
  static Answer Patch(const std::string& user, const js::object& body) {
    return CallSettings(*svc_, user, "PATCH", jsonx::Encode(body));
  }
  static int64_t Int(const Answer& a, const char* key) { return a.settings.at(key).as_int64(); }
  static bool Bool(const Answer& a, const char* key) { return a.settings.at(key).as_bool(); }
};

TEST_F(SettingsAPI, DefaultsWithoutRows) {
  auto a = Get("fresh");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, kDefaults);
}

// An empty update is still a write: it leaves setting rows and a schedule row filled with the
// defaults, where a user who never saved has none.
TEST_F(SettingsAPI, EmptyUpdateStoresTheEmptyDocument) {
  auto a = CallSettings(*svc_, "empty", "PATCH", "{}");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, kDefaults);
  EXPECT_EQ(store_->Setting("empty", "client_title"), "");
  // Numbers are stored as text in the settings table, so they are compared as strings; the
  // schedule below has typed columns.
  EXPECT_EQ(store_->Setting("empty", "default_page_size"), "24");
  EXPECT_EQ(store_->Setting("empty", "install_success_dismiss_seconds"), "3");
  auto row = store_->db()
                 .ClientSyncSetting()
                 .Query()
                 .Where(ent::clientsyncsetting::UserIDEQ("empty"))
                 .Only(store_->ctx);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->AutoSyncEnabled);
  EXPECT_EQ(row->AutoSyncIntervalMinutes, 60);
  EXPECT_EQ(row->AutoUpdateIntervalMinutes, 60);
}

// A body of JSON null decodes like an empty object, for a fresh user and for one with settings.
TEST_F(SettingsAPI, NullBodyIsTheEmptyDocument) {
  // The blanks around null are part of the case: they must not turn it into a malformed body.
  auto fresh = CallSettings(*svc_, "null-fresh", "PATCH", " null ");
  EXPECT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(fresh.body, kDefaults);
  // Two users start from the same values, and one then sends null and the other {}. Comparing
  // their answers shows that both bodies mean the same without spelling out which values such an
  // update keeps or resets.
  js::object values{{"clientTitle", "Mine"}, {"defaultPageSize", 48}, {"autoSyncEnabled", true}};
  ASSERT_EQ(Patch("null-a", values).status, 200);
  ASSERT_EQ(Patch("null-b", values).status, 200);
  auto by_null = CallSettings(*svc_, "null-a", "PATCH", "null");
  auto by_empty = CallSettings(*svc_, "null-b", "PATCH", "{}");
  EXPECT_EQ(by_null.status, 200) << by_null.body;
  EXPECT_EQ(by_null.body, by_empty.body);
  EXPECT_EQ(Get("null-a").body, Get("null-b").body);
}

TEST_F(SettingsAPI, WholeDocumentRoundTripAndUserIsolation) {
  // The title and the last interval are sent in a form that the rules change: blanks are trimmed
  // and runs of them, tabs included, become one space, and 3 minutes rises to 5. The sync interval
  // stays at 90 because automatic updates are off, so the shorter update interval does not pull it
  // down.
  js::object body{{"clientTitle", "  Family \t  store  "},
                  {"commentDisplayName", "Dad"},
                  {"defaultPageSize", 48},
                  {"autoSyncEnabled", true},
                  {"autoSyncIntervalMinutes", 90},
                  {"syncOnStartup", true},
                  {"installSuccessDismissSeconds", 10},
                  {"autoUpdateEnabled", false},
                  {"autoUpdateIntervalMinutes", 3}};
  auto a = Patch("alice", body);
  ASSERT_EQ(a.status, 200) << a.body;
  std::string want =
      "{\"settings\":{\"clientTitle\":\"Family store\",\"commentDisplayName\":\"Dad\","
      "\"defaultCommentDisplayName\":\"Pindle user\",\"defaultPageSize\":48,"
      "\"autoSyncEnabled\":true,\"autoSyncIntervalMinutes\":90,\"syncOnStartup\":true,"
      "\"installSuccessDismissSeconds\":10,\"autoUpdateEnabled\":false,"
      "\"autoUpdateIntervalMinutes\":5}}\n";
  EXPECT_EQ(a.body, want);
  EXPECT_EQ(Get("alice").body, want);
  // Alice's write must not reach another user, who still gets the plain defaults.
  EXPECT_EQ(Get("bob").body, kDefaults);
}

// The name the relays send when none is stored, found from the browser's languages as the relays
// find it, in the answers of both routes; a stored name leaves it as it is.
TEST_F(SettingsAPI, DefaultDisplayNameFollowsTheBrowsersLanguages) {
  ASSERT_EQ(Patch("lang", {{"commentDisplayName", "Ann"}}).status, 200);
  const std::pair<const char*, const char*> cases[] = {
      {"zh-CN,zh;q=0.9", "Pindle用户"}, {"en-US,en;q=0.9", "Pindle user"}, {"", "Pindle user"}};
  for (const auto& [languages, want] : cases) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"x-vq-user-id", "lang"}, {"Content-Type", "application/json"}};
    // The empty case sends no Accept-Language header at all, rather than one with an empty value.
    if (*languages) headers.emplace_back("Accept-Language", languages);
    for (const char* method : {"GET", "PATCH"}) {
      // The PATCH repeats the stored name so that this write leaves "Ann" in place for the rounds
      // that follow.
      std::string body = std::string(method) == "PATCH" ? R"({"commentDisplayName":"Ann"})" : "";
      // Goes to the service directly with the full path, because CallSettings takes no extra
      // headers.
      auto r = svc_->Do(method, "/api/client/v1/settings", body, headers);
      ASSERT_EQ(r.status, 200) << r.body;
      auto settings = js::parse(r.body).at("settings");
      EXPECT_EQ(settings.at("defaultCommentDisplayName").as_string(), want) << method << languages;
      EXPECT_EQ(settings.at("commentDisplayName").as_string(), "Ann") << method << languages;
    }
  }
}

// Zero and negative numbers count as not set and give the default, while other values outside the
// range move to its nearest end: an interval of 0 gives 60, but 3 gives 5 and 2000 gives 1440.
TEST_F(SettingsAPI, UpdateRules) {
  struct Case {
    std::string what;
    js::object body;
    const char* key;
    js::value want;
  } cases[] = {
      {"page size 0", {{"defaultPageSize", 0}}, "defaultPageSize", 24},
      {"page size 1000", {{"defaultPageSize", 1000}}, "defaultPageSize", 100},
      {"interval 0", {{"autoSyncIntervalMinutes", 0}}, "autoSyncIntervalMinutes", 60},
      {"interval -10", {{"autoUpdateIntervalMinutes", -10}}, "autoUpdateIntervalMinutes", 60},
      {"interval 3", {{"autoSyncIntervalMinutes", 3}}, "autoSyncIntervalMinutes", 5},
      {"interval 2000", {{"autoUpdateIntervalMinutes", 2000}}, "autoUpdateIntervalMinutes", 1440},
      {"sync on with updates",
       {{"autoUpdateEnabled", true},
        {"autoSyncEnabled", false},
        {"autoSyncIntervalMinutes", 1440},
        {"autoUpdateIntervalMinutes", 30}},
       "autoSyncEnabled",
       true},
      {"title cut",
       {{"clientTitle", std::string(100, 't')}},
       "clientTitle",
       js::value(std::string(80, 't'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh user for each case keeps values stored by an earlier case out of the result.
    std::string user = "rules-" + c.what;
    auto a = Patch(user, c.body);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.settings.at(c.key), c.want);
    // Read again in a second request, so the corrected value is known to be stored and not just
    // echoed in the answer to the update.
    EXPECT_EQ(Get(user).settings.at(c.key), c.want);
  }
  // With automatic updates on, sync may not run less often than they do: the 1440 minutes sent for
  // sync come down to the 30 of the updates, and the updates keep their 30.
  auto both = Get("rules-sync on with updates");
  EXPECT_EQ(Int(both, "autoSyncIntervalMinutes"), 30);
  EXPECT_EQ(Int(both, "autoUpdateIntervalMinutes"), 30);
}

// The steps build on each other, since each one starts from the value stored by the one before.
// Leaving the field out, or sending null, keeps that value.
TEST_F(SettingsAPI, DismissSecondsKeptUnlessGiven) {
  const std::string user = "dismiss";
  // Zero is a real choice here, unlike for the page size and the intervals, where it gives the
  // default.
  auto a = Patch(user, {{"installSuccessDismissSeconds", 0}});
  EXPECT_EQ(Int(a, "installSuccessDismissSeconds"), 0);
  EXPECT_EQ(Int(Patch(user, {}), "installSuccessDismissSeconds"), 0);
  EXPECT_EQ(
      Int(Patch(user, {{"installSuccessDismissSeconds", nullptr}}), "installSuccessDismissSeconds"),
      0);
  // A negative number goes to the default of 3 and not to the lower end 0, while 600 below is
  // lowered to the upper end 60.
  EXPECT_EQ(
      Int(Patch(user, {{"installSuccessDismissSeconds", -4}}), "installSuccessDismissSeconds"), 3);
  EXPECT_EQ(
      Int(Patch(user, {{"installSuccessDismissSeconds", 600}}), "installSuccessDismissSeconds"),
      60);
  EXPECT_EQ(store_->Setting(user, "install_success_dismiss_seconds"), "60");
  // An unreadable stored value counts as the default when it is kept.
  ASSERT_TRUE(store_->db()
                  .ClientSetting()
                  .Update()
                  .Where(ent::clientsetting::UserIDEQ(user),
                         ent::clientsetting::KeyEQ("install_success_dismiss_seconds"))
                  .SetValue("3.5")
                  .Exec(store_->ctx));
  // "3.5" is no whole number, so reading gives 3, and the update that follows keeps that 3 instead
  // of failing on the stored text.
  EXPECT_EQ(Int(Get(user), "installSuccessDismissSeconds"), 3);
  EXPECT_EQ(Int(Patch(user, {}), "installSuccessDismissSeconds"), 3);
}

TEST_F(SettingsAPI, CutAfterABlankIsStoredAsCutAndShownTrimmedLater) {
  // The name has 44 characters and the limit is 40, so the cut falls right after the blank that
  // follows the 39 letters. Blanks are trimmed before the cut, which is why this one survives in
  // the answer and in the row; the later read trims again and drops it.
  std::string name = std::string(39, 'n') + " tail";
  auto a = Patch("cut", {{"commentDisplayName", name}});
  EXPECT_EQ(a.settings.at("commentDisplayName").as_string(), std::string(39, 'n') + " ");
  EXPECT_EQ(store_->Setting("cut", "comment_display_name"), std::string(39, 'n') + " ");
  EXPECT_EQ(Get("cut").settings.at("commentDisplayName").as_string(), std::string(39, 'n'));
}

TEST_F(SettingsAPI, RefusedBodiesChangeNothing) {
  const std::string user = "refused";
  // Gives the user values other than the defaults, so that a refused body which reset or partly
  // applied something would show in the final comparison.
  ASSERT_EQ(Patch(user, {{"clientTitle", "Before"}, {"defaultPageSize", 30}}).status, 200);
  std::string before = Get(user).body;
  // In order: no body, a cut-off object, a fraction, a number in quotes, an unknown key, a second
  // document after the first, an array, and a body above 1 MiB. A long title alone is no reason
  // for refusal, since an accepted one is cut to 80 characters; the last body is turned down for
  // its size.
  for (std::string body :
       {std::string(""), std::string("{"), std::string("{\"defaultPageSize\":12.5}"),
        std::string("{\"defaultPageSize\":\"12\"}"), std::string("{\"theme\":\"dark\"}"),
        std::string("{\"clientTitle\":\"After\"}{}"), std::string("[]"),
        "{\"clientTitle\":\"" + std::string(1 << 20, 'x') + "\"}"}) {
    // Shortened so that the body of more than 1 MiB does not fill the failure output.
    SCOPED_TRACE(body.substr(0, 40));
    auto a = CallSettings(*svc_, user, "PATCH", body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(
        a.body,
        "{\"error\":{\"code\":\"INVALID_JSON\",\"message\":\"Invalid JSON request body\"}}\n");
  }
  EXPECT_EQ(Get(user).body, before);
}

TEST_F(SettingsAPI, StoredScheduleShownWithItsRulesAndLastRuns) {
  // Written straight to the table, which bypasses the rules of an update, so 2 and 3000 minutes
  // are really stored. They are shown as 5 and 1440, and sync is shown as on because automatic
  // updates are. The time of the last update and its error are not set, so their keys are missing
  // from the answer.
  auto row = store_->db()
                 .ClientSyncSetting()
                 .Create()
                 .SetUserID("scheduled")
                 .SetAutoSyncIntervalMinutes(2)
                 .SetAutoUpdateEnabled(true)
                 .SetAutoUpdateIntervalMinutes(3000)
                 .SetLastAutoSyncAt(base::Time::FromUnix(1714552200))
                 .SetLastAutoSyncStatus("failed")
                 .SetLastAutoSyncError("offline")
                 .SetLastAutoUpdateStatus("skipped")
                 .Save(store_->ctx);
  ASSERT_TRUE(row) << row.error().message();
  std::string want =
      "{\"settings\":{\"clientTitle\":\"\",\"commentDisplayName\":\"\","
      "\"defaultCommentDisplayName\":\"Pindle user\",\"defaultPageSize\":24,"
      "\"autoSyncEnabled\":true,\"autoSyncIntervalMinutes\":5,\"syncOnStartup\":false,"
      "\"installSuccessDismissSeconds\":3,\"lastAutoSyncAt\":\"2024-05-01T08:30:00Z\","
      "\"lastAutoSyncStatus\":\"failed\",\"lastAutoSyncError\":\"offline\","
      "\"autoUpdateEnabled\":true,\"autoUpdateIntervalMinutes\":1440,"
      "\"lastAutoUpdateStatus\":\"skipped\"}}\n";
  EXPECT_EQ(Get("scheduled").body, want);
  // An update writes the schedule but never its last runs.
  auto a = Patch("scheduled", {{"autoSyncIntervalMinutes", 15}});
  EXPECT_EQ(a.settings.at("lastAutoSyncError").as_string(), "offline");
  EXPECT_EQ(a.settings.at("lastAutoUpdateStatus").as_string(), "skipped");
  EXPECT_EQ(Int(a, "autoSyncIntervalMinutes"), 15);
  // The update left this field out, and it went to off instead of keeping the stored on. A client
  // that wants to keep automatic updates has to send the field each time.
  EXPECT_FALSE(Bool(a, "autoUpdateEnabled"));
}

// A write failing part-way stores nothing: the settings written before it are rolled back.
TEST(SettingsAPIFailures, UpdateIsAllOrNothing) {
  // These tests break the database on purpose, so they run a service of their own instead of the
  // one shared by the suite.
  Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  Store store(svc.DatabasePath());
  js::object first{{"clientTitle", "First"}, {"defaultPageSize", 12}};
  // This first save creates the rows, so the later save updates them and fires the BEFORE UPDATE
  // triggers.
  ASSERT_EQ(CallSettings(svc, "u", "PATCH", jsonx::Encode(first)).status, 200);
  std::string before = CallSettings(svc, "u", "GET").body;

  for (std::string table : {"client_sync_settings", "client_settings"}) {
    SCOPED_TRACE(table);
    // The schedule row (or the last setting row) refuses the update after the others were
    // written.
    std::string when =
        table == "client_settings" ? " WHEN NEW.key = 'install_success_dismiss_seconds'" : "";
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open with its
    // earlier writes. They disappear only if the service itself rolls back, which is what the
    // checks below depend on.
    store.Exec("CREATE TRIGGER injected BEFORE UPDATE ON " + table + " FOR EACH ROW" + when +
               " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    js::object second{{"clientTitle", "Second"},
                      {"commentDisplayName", "Me"},
                      {"defaultPageSize", 50},
                      {"installSuccessDismissSeconds", 9},
                      {"autoSyncEnabled", true}};
    auto a = CallSettings(svc, "u", "PATCH", jsonx::Encode(second));
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, kSaveFailed);
    // Has to go before the next round, which creates a trigger of the same name.
    store.Exec("DROP TRIGGER injected;");
    EXPECT_EQ(CallSettings(svc, "u", "GET").body, before);
    // Looks in the table itself as well, apart from what the service answers.
    EXPECT_EQ(store.Setting("u", "client_title"), "First");
  }

  // A first write for a new user: nothing at all is left behind.
  store.Exec(
      "CREATE TRIGGER injected BEFORE INSERT ON client_sync_settings BEGIN SELECT RAISE(ABORT, "
      "'injected'); END;");
  // This user has no schedule row yet, so the save inserts one, and a trigger on updates would not
  // fire; hence the BEFORE INSERT trigger above.
  auto a = CallSettings(svc, "newcomer", "PATCH", "{\"clientTitle\":\"Hello\"}");
  EXPECT_EQ(a.body, kSaveFailed);
  store.Exec("DROP TRIGGER injected;");
  EXPECT_EQ(store.Setting("newcomer", "client_title"), "<none>");
  EXPECT_EQ(CallSettings(svc, "newcomer", "GET").body, kDefaults);
}

// A failed read answers 500 instead of showing defaults in place of the stored values.
TEST(SettingsAPIFailures, FailedReadIsNotShownAsDefaults) {
  Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  Store store(svc.DatabasePath());
  ASSERT_EQ(CallSettings(svc, "u", "PATCH", "{\"clientTitle\":\"Mine\"}").status, 200);
  // Renaming makes every query on the table fail while its rows are kept, so they can be brought
  // back below. For a user without rows the same request would answer 200 with defaults.
  store.Exec("ALTER TABLE client_settings RENAME TO client_settings_away;");
  auto a = CallSettings(svc, "u", "GET");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body,
            "{\"error\":{\"code\":\"SETTING_LOAD_FAILED\",\"message\":\"Could not load "
            "settings\"}}\n");
  // Saving fails too, and leaves the schedule untouched.
  EXPECT_EQ(CallSettings(svc, "u", "PATCH", "{\"autoSyncEnabled\":true}").body, kSaveFailed);
  store.Exec("ALTER TABLE client_settings_away RENAME TO client_settings;");
  auto back = CallSettings(svc, "u", "GET");
  EXPECT_EQ(back.settings.at("clientTitle").as_string(), "Mine");
  // Still off after the table is back: the schedule has its own table, which was there all along,
  // so only the failed save as a whole explains that autoSyncEnabled was not stored.
  EXPECT_FALSE(back.settings.at("autoSyncEnabled").as_bool());
}

}  // namespace
