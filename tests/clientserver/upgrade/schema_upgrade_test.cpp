// The client's schema upgrades at start-up, on database files written the way older versions
// stored them: before the image store (no image tables, no version row, icons inline as data
// URLs, times with a monotonic-clock suffix), at versions "1" and "2" (icons in the image store,
// the legacy update times), at the current "3" and at later numbers; unreadable versions; and a
// start-up that fails half-way through the icons and is resumed by the next.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "support/images.hpp"
#include "tests/clientserver/test_server.hpp"
#include "tests/ent/migrate_fixture.hpp"

namespace clientserver {
namespace {

using testsupport::GIFImage;
using testsupport::JPEGImage;
using testsupport::PNGImage;

// A time as the older versions wrote it: with the monotonic-clock reading after it.
constexpr std::string_view kLegacyTime = "2024-03-01 10:00:00.5 +0100 CET m=+12.000000001";
constexpr std::string_view kEpoch = "1970-01-01 00:00:00 +0000 UTC";

std::string DataURL(std::string_view media_type, const std::string& bytes) {
  return "data:" + std::string(media_type) + ";base64," + base::Base64StdEncode(bytes);
}

// The file of one test, written and read with plain SQL beside the service (the table
// migration's file fixture, over the file that the in-process service opens).
class UpgradeFile : public ent::migrate::testing::MigrateFile {
 protected:
  int64_t Count(const std::string& table) { return Int("SELECT COUNT(*) FROM " + table); }

  // The tables of this version, as the table migration makes them.
  void CurrentTables() { MustMigrate(); }
  // The tables of the versions before the image store: the same, without the image tables.
  void TablesBeforeTheImageStore() {
    CurrentTables();
    Exec("DROP TABLE client_asset_links; DROP TABLE client_assets");
  }
  void Version(const std::string& value) {
    Exec(
        "INSERT INTO client_settings (user_id, key, value, created_at, updated_at) VALUES "
        "('_system', 'schema_version', '" +
        value + "', '" + std::string(kLegacyTime) + "', '" + std::string(kLegacyTime) + "')");
  }
  void Source(int64_t id, const std::string& etag) {
    Exec(
        "INSERT INTO client_sources (id, user_id, name, url, last_etag, created_at, updated_at) "
        "VALUES (" +
        std::to_string(id) + ", 'u" + std::to_string(id) + "', 'S', 'https://s" +
        std::to_string(id) + ".test/index.json', '" + etag + "', '" + std::string(kLegacyTime) +
        "', '" + std::string(kLegacyTime) + "')");
  }
  void App(int64_t id, int64_t source, const std::string& icon) {
    auto s = conn_->Prepare(
        "INSERT INTO client_source_apps (id, source_id, package_id, name, slug, icon_url, "
        "created_at, updated_at) VALUES (?, ?, ?, 'App', ?, ?, ?, ?)");
    ASSERT_TRUE(s) << s.error().message();
    s->BindInt(1, id);
    s->BindInt(2, source);
    s->BindText(3, "pkg." + std::to_string(id));
    s->BindText(4, "app-" + std::to_string(id));
    s->BindText(5, icon);
    s->BindText(6, kLegacyTime);
    s->BindText(7, kLegacyTime);
    auto done = s->Exec();
    ASSERT_TRUE(done) << done.error().message();
  }
  std::string Icon(int64_t app) {
    return Text("SELECT icon_url FROM client_source_apps WHERE id = " + std::to_string(app));
  }
  std::string StoredVersion() {
    return Text(
        "SELECT value FROM client_settings WHERE user_id = '_system' AND "
        "key = 'schema_version'");
  }
  // "owner -> image" for every link, in owner order.
  std::vector<std::string> Links() {
    return Texts(
        "SELECT owner_type || ' ' || owner_id || ' ' || role || ' ' || sort_order || "
        "' -> ' || asset_id FROM client_asset_links ORDER BY owner_id");
  }

  // Starts the service on the file (the upgrades run in Server::New) and closes it again.
  base::Status StartAndStop() {
    conn_.reset();
    auto s = testing::NewTestServer(dir_);
    if (s) (void)(*s)->CloseContext(ctx_);
    conn_ = Open(true);
    if (!s) return base::Fail(s.error());
    return base::Ok();
  }
  void MustStart() {
    auto st = StartAndStop();
    ASSERT_TRUE(st) << st.error().message();
  }
};

TEST_F(UpgradeFile, NewDatabaseEndsAtThreeAndWritesNothingElse) {
  MustStart();  // on the empty file that SetUp opened
  EXPECT_EQ(Texts("SELECT user_id || ' ' || key || '=' || value FROM client_settings"),
            std::vector<std::string>{"_system schema_version=3"});
  for (const char* table : {"client_sources", "client_source_apps", "client_assets",
                            "client_asset_links", "client_sync_settings"}) {
    EXPECT_EQ(Count(table), 0) << table;
  }
}

TEST_F(UpgradeFile, FromBeforeTheImageStore) {
  TablesBeforeTheImageStore();
  Source(1, "\"v1\"");
  Source(2, "W/\"v2\"");
  const std::string png = PNGImage('a');
  const std::string big = PNGImage('b', 2 * 1024 * 1024 + 1);
  App(10, 1, DataURL("image/png", png));
  App(11, 2, DataURL("image/png", png));  // the same image in another user's source
  App(12, 1, DataURL("image/jpeg", JPEGImage()));
  std::map<int64_t, std::string> kept = {
      {13, DataURL("image/gif", GIFImage())},
      {14, "data:text/plain;base64," + base::Base64StdEncode("not an image")},
      {15, "data:image/png," + png.substr(0, 8)},  // no base64 parameter
      {16, "DATA:image/png;base64," + base::Base64StdEncode(png)},
      {17, DataURL("image/png", big)},
      {18, "https://s1.test/icon.png"},
      {19, ""},
  };
  for (const auto& [id, icon] : kept) App(id, 1, icon);

  MustStart();

  EXPECT_EQ(StoredVersion(), "3");
  EXPECT_EQ(Count("client_assets"), 2);
  std::string png_id = Text("SELECT id FROM client_assets WHERE media_type = 'image/png'");
  std::string jpeg_id = Text("SELECT id FROM client_assets WHERE media_type = 'image/jpeg'");
  EXPECT_EQ(Text("SELECT size FROM client_assets WHERE id = " + png_id),
            std::to_string(png.size()));
  EXPECT_EQ(Icon(10), "/api/client/v1/assets/" + png_id);
  EXPECT_EQ(Icon(11), "/api/client/v1/assets/" + png_id);
  EXPECT_EQ(Icon(12), "/api/client/v1/assets/" + jpeg_id);
  EXPECT_EQ(Links(), (std::vector<std::string>{"source_app 10 icon 0 -> " + png_id,
                                               "source_app 11 icon 0 -> " + png_id,
                                               "source_app 12 icon 0 -> " + jpeg_id}));
  for (const auto& [id, icon] : kept) EXPECT_EQ(Icon(id), icon) << id;
  EXPECT_EQ(Text("SELECT COUNT(*) FROM client_source_apps WHERE icon_origin_url != ''"), "0");

  // Step 3: every app's update time is the epoch, every source's tag is gone and its update
  // time is the upgrade's.
  EXPECT_EQ(Texts("SELECT DISTINCT updated_at FROM client_source_apps"),
            std::vector<std::string>{std::string(kEpoch)});
  EXPECT_EQ(Texts("SELECT DISTINCT last_etag FROM client_sources"), std::vector<std::string>{""});
  for (const std::string& t : Texts("SELECT updated_at FROM client_sources")) {
    EXPECT_NE(t, kLegacyTime);
    EXPECT_FALSE(t.starts_with("1970")) << t;
  }
}

// What a start does to a file at each stored version: whether the inline icon of app 10 moves
// into the image store (step 1), whether tags and update times are reset (step 3), and the
// version row afterwards.
struct VersionCase {
  std::string stored;
  bool icons;
  bool reset;
  std::string after;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << "stored '" << c.stored << "'";
}

class AtStoredVersion : public UpgradeFile, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(AtStoredVersion, RunsTheStepsAboveIt) {
  const VersionCase& c = GetParam();
  CurrentTables();
  Version(c.stored);
  Source(1, "\"tag\"");
  const std::string inline_icon = DataURL("image/png", PNGImage());
  App(10, 1, inline_icon);

  MustStart();

  EXPECT_EQ(StoredVersion(), c.after);
  EXPECT_EQ(Icon(10) != inline_icon, c.icons) << Icon(10);
  EXPECT_EQ(Count("client_asset_links"), c.icons ? 1 : 0);
  EXPECT_EQ(Text("SELECT last_etag FROM client_sources"), c.reset ? "" : "\"tag\"");
  EXPECT_EQ(Text("SELECT updated_at FROM client_source_apps"),
            c.reset ? std::string(kEpoch) : std::string(kLegacyTime));
  // The version row is rewritten only when a step ran.
  EXPECT_EQ(Text("SELECT updated_at FROM client_settings") == kLegacyTime, !c.reset);
  EXPECT_EQ(Count("client_settings"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, AtStoredVersion,
    ::testing::Values(VersionCase{"1", false, true, "3"}, VersionCase{"2", false, true, "3"},
                      VersionCase{" 2 ", false, true, "3"}, VersionCase{"3", false, false, "3"},
                      VersionCase{"7", false, false, "7"}, VersionCase{"abc", true, true, "3"},
                      VersionCase{"-1", true, true, "3"}, VersionCase{"", true, true, "3"},
                      VersionCase{"2.0", true, true, "3"}));

TEST_F(UpgradeFile, FailedImageStoreStopsTheStartAndTheNextStartGoesOn) {
  // Tables already brought up to date by an earlier start that stopped before its first step.
  CurrentTables();
  Source(1, "\"tag\"");
  for (int64_t id : {10, 11, 12}) {
    App(id, 1, DataURL("image/png", PNGImage(static_cast<char>('a' + id - 10))));
  }
  Exec(
      "CREATE TRIGGER one_image BEFORE INSERT ON client_assets "
      "WHEN (SELECT COUNT(*) FROM client_assets) >= 1 "
      "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");

  auto failed = StartAndStop();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("the disk is full"), std::string::npos)
      << failed.error().message();
  EXPECT_EQ(StoredVersion(), "<no row>");
  EXPECT_EQ(Icon(10), "/api/client/v1/assets/" + Text("SELECT id FROM client_assets"));
  EXPECT_TRUE(Icon(11).starts_with("data:image/png;base64,")) << Icon(11);
  EXPECT_EQ(Text("SELECT last_etag FROM client_sources"), "\"tag\"");  // step 3 did not run

  Exec("DROP TRIGGER one_image");
  MustStart();
  EXPECT_EQ(StoredVersion(), "3");
  EXPECT_EQ(Count("client_assets"), 3);
  EXPECT_EQ(Links().size(), 3u);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM client_source_apps WHERE icon_url LIKE 'data:%'"), "0");
  EXPECT_EQ(Text("SELECT last_etag FROM client_sources"), "");
}

}  // namespace
}  // namespace clientserver
