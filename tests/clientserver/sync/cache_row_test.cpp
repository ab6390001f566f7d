// The cached row built from one feed app: the version columns, the catalogue's time, the trims
// and the defaults.
#include <gtest/gtest.h>

#include "clientserver/sync/cache_replace.hpp"

namespace clientserver {
namespace {

// The checksum and size keep their defaults, which is why the expected JSON below carries an empty
// sha256 and a size of 0.
catalogmeta::VersionDTO Version(std::string v, std::string url) {
  catalogmeta::VersionDTO d;
  d.Version = std::move(v);
  d.DownloadURL = std::move(url);
  return d;
}

// With a latest version but no list, the list column becomes an array of just that version. A list
// that has entries is stored as it stands: latest "2" is not merged into the list holding "1". An
// absent value gives an empty string, not "null" or "[]".
TEST(CacheRow, VersionColumns) {
  struct Case {
    std::optional<catalogmeta::VersionDTO> latest;
    std::vector<catalogmeta::VersionDTO> versions;
    std::string latest_json, versions_json;
  } cases[] = {
      {std::nullopt, {}, "", ""},
      {Version("2", "d2"),
       {},
       R"({"version":"2","downloadUrl":"d2","sha256":"","size":0})",
       R"([{"version":"2","downloadUrl":"d2","sha256":"","size":0}])"},
      {Version("2", "d2"),
       {Version("1", "d1")},
       R"({"version":"2","downloadUrl":"d2","sha256":"","size":0})",
       R"([{"version":"1","downloadUrl":"d1","sha256":"","size":0}])"},
      {std::nullopt,
       {Version("1", "")},
       "",
       R"([{"version":"1","downloadUrl":"","sha256":"","size":0}])"},
  };
  for (const auto& c : cases) {
    feedApp app;
    app.LatestVersion = c.latest;
    app.Versions = c.versions;
    auto row = buildSourceAppCacheRow(app);
    // Failing here leaves the whole test, so an empty result is never dereferenced below.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->LatestVersionJSON, c.latest_json);
    EXPECT_EQ(row->VersionsJSON, c.versions_json);
  }
}

// A time counts only with both a clock time and a zone; anything else gives zero. The year is
// judged after conversion to UTC: 23:00 on the last day of 9999 is accepted at +05:00, being 18:00
// UTC, but refused at -05:00, being 04:00 the next day.
TEST(CacheRow, CatalogueTime) {
  struct Case {
    std::string text;
    int64_t unix;
    int32_t nsec;
  } cases[] = {
      {" 2024-05-01T10:00:00+08:00 ", 1714528800, 0},
      {"2024-05-01T02:00:00.123456789Z", 1714528800, 123456789},
      {"2024-05-01", 0, 0},
      {"2024-05-01T02:00:00", 0, 0},
      {"", 0, 0},
      {"yesterday", 0, 0},
      {"0000-01-01T00:00:00+14:00", 0, 0},  // year -1 in UTC
      {"9999-12-31T23:00:00-05:00", 0, 0},  // year 10000 in UTC
      {"9999-12-31T23:00:00+05:00", 253402279200, 0},
  };
  for (const auto& c : cases) {
    base::Time t = sourceAppUpdatedAt(c.text);
    EXPECT_EQ(t.sec, c.unix) << c.text;
    EXPECT_EQ(t.nsec, c.nsec) << c.text;
    // The zone of the text is not kept: 10:00 at +08:00 comes back as 02:00 UTC with offset 0.
    EXPECT_EQ(t.offset, 0) << c.text;
  }
}

TEST(CacheRow, FieldsTrimsAndDefaults) {
  feedApp app;
  app.PackageID = "com.x";
  app.Name = "X";
  app.Slug = "x";
  app.Summary = " as received ";
  app.Author = " A ";
  app.Homepage = " https://h ";
  app.License = " MIT ";
  app.MinOSVersion = " 5 ";
  app.Category = " Tools ";
  // Keys and values are both trimmed, and a translation left blank is dropped, so only "en"
  // survives.
  app.NameI18n = {{" en ", " X "}, {"de", " "}};
  app.IconURL = "/api/client/v1/assets/3";
  app.IconOriginURL = "data:sha256:ab";
  app.Screenshots.resize(1);  // without an image URL: none stored
  auto row = buildSourceAppCacheRow(app);
  ASSERT_TRUE(row);
  // The ID was not set, so its default of 0 is written as text.
  EXPECT_EQ(row->ExternalID, "0");
  EXPECT_EQ(row->Summary, " as received ");
  EXPECT_EQ(row->Author, "A");
  EXPECT_EQ(row->Homepage, "https://h");
  EXPECT_EQ(row->License, "MIT");
  EXPECT_EQ(row->MinOSVersion, "5");
  EXPECT_EQ(row->Category, " Tools ");
  EXPECT_EQ(row->NameI18nJSON, R"({"en":"X"})");
  // An empty translation map is stored as an empty object, while empty screenshots give an empty
  // string.
  EXPECT_EQ(row->SummaryI18nJSON, "{}");
  EXPECT_EQ(row->IconURL, "/api/client/v1/assets/3");
  EXPECT_EQ(row->IconOriginURL, "data:sha256:ab");
  EXPECT_TRUE(row->CommentsEnabled);
  EXPECT_EQ(row->ScreenshotsJSON, "");

  app.ID = -12;
  app.CommentsEnabled = false;
  EXPECT_EQ(buildSourceAppCacheRow(app)->ExternalID, "-12");
  EXPECT_FALSE(buildSourceAppCacheRow(app)->CommentsEnabled);
}

}  // namespace
}  // namespace clientserver
