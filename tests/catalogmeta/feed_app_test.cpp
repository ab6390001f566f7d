/*
 * Checks how app entries of a feed are read from JSON and how version records are written to text
 * and read back. The feed tests parse text into a JSON value first and then hand it to ReadFeedApp
 * or ReadFeedApps, which fill C++ structs. The version tests compare the encoded text byte for
 * byte, so key order, omitted keys and escapes are all part of what is fixed.
 */
#include "catalogmeta/feed_app.hpp"

#include <gtest/gtest.h>

#include "jsonx/request_body.hpp"

namespace catalogmeta {
namespace {

// The text itself must be valid JSON, so a failed status returned from here is about the types
// inside it, not about its syntax.
base::Status Read(std::string_view text, feedApp& app) {
  auto v = jsonx::ParseValue(text);
  EXPECT_TRUE(v) << text;
  return ReadFeedApp(*v, app);
}

TEST(FeedApp, ReadsEveryKey) {
  feedApp a;
  ASSERT_TRUE(Read(R"({"id":42,"packageId":"com.x","name":"X","nameI18n":{"en":"X"},
      "slug":"x","summary":"s","summaryI18n":{"zh":"S"},"updatedAt":"2024-05-01T00:00:00Z",
      "descriptionI18n":{"en":"D"},"author":"A","homepage":"H","license":"MIT",
      "minOSVersion":"5.0","categoryId":3,"category":"Tools","categoryI18n":{"en":"T"},
      "iconUrl":"i.png","installProtected":true,"commentsEnabled":false,"outdatedMarks":4,
      "screenshots":[{"imageUrl":"s.png"}],
      "latestVersion":{"version":"2","downloadUrl":"d2","sha256":"h","size":5},
      "versions":[{"version":"1"},{"version":"2"}],"unknown":{"deep":[1]}})",
                   a));
  EXPECT_EQ(a.ID, 42);
  EXPECT_EQ(a.PackageID, "com.x");
  EXPECT_EQ(a.NameI18n.at("en"), "X");
  EXPECT_EQ(a.SummaryI18n.at("zh"), "S");
  EXPECT_EQ(a.DescriptionI18n.at("en"), "D");
  EXPECT_EQ(a.MinOSVersion, "5.0");
  EXPECT_EQ(a.CategoryID, 3);
  EXPECT_EQ(a.CategoryI18n.at("en"), "T");
  EXPECT_EQ(a.IconURL, "i.png");
  EXPECT_TRUE(a.IconOriginURL.empty());
  EXPECT_TRUE(a.InstallProtected);
  // An explicit false must be kept apart from an absent value, which the next test covers.
  EXPECT_EQ(a.CommentsEnabled, false);
  EXPECT_EQ(a.OutdatedMarks, 4);
  ASSERT_EQ(a.Screenshots.size(), 1u);
  ASSERT_TRUE(a.LatestVersion);
  EXPECT_EQ(a.LatestVersion->Size, 5);
  ASSERT_EQ(a.Versions.size(), 2u);
}

// A null leaves its field as if the key were missing, whether the key normally holds a number, a
// flag, an object or an array. A value of the wrong type fails the whole read, also when it sits
// deep inside a screenshot or version.
TEST(FeedApp, NullIsAbsentAndWrongTypesFail) {
  feedApp a;
  ASSERT_TRUE(Read(R"({"packageId":"p","categoryId":null,"commentsEnabled":null,
      "latestVersion":null,"versions":null,"screenshots":null,"nameI18n":null})",
                   a));
  EXPECT_FALSE(a.CategoryID);
  EXPECT_FALSE(a.CommentsEnabled);  // absent: the cache reads it as true
  EXPECT_FALSE(a.LatestVersion);

  for (std::string_view bad : {
           R"({"id":"42"})",
           R"({"id":1.5})",
           R"({"packageId":1})",
           R"({"nameI18n":{"en":1}})",
           R"({"nameI18n":[]})",
           R"({"commentsEnabled":"yes"})",
           R"({"screenshots":[{"createdAt":"yesterday"}]})",
           R"({"screenshots":{}})",
           R"({"latestVersion":{"size":"5"}})",
           R"({"versions":[{"version":2}]})",
           R"({"versions":{}})",
           R"("app")",
       }) {
    // A new struct for each row keeps values of an earlier partial read out of the next.
    feedApp b;
    EXPECT_FALSE(Read(bad, b)) << bad;
  }

  auto list = jsonx::ParseValue(R"([null,{"packageId":"p"}])");
  std::vector<feedApp> apps;
  ASSERT_TRUE(ReadFeedApps(*list, apps));
  ASSERT_EQ(apps.size(), 2u);
  // A null element is not skipped: it becomes an app with default fields, so positions in the list
  // are kept.
  EXPECT_EQ(apps[0].PackageID, "");
  EXPECT_FALSE(ReadFeedApps(*jsonx::ParseValue("{}"), apps));
}

TEST(VersionDTO, OmissionRulesAndStoredText) {
  VersionDTO bare;
  EXPECT_EQ(EncodeVersionDTO(bare), R"({"version":"","downloadUrl":"","sha256":"","size":0})");
  VersionDTO full{"1.0", "<fix>", "https://d/x?a=1&b=2", "https://u", "github",
                  "ab",  9,       "2024-01-01",          "2023-12-31"};
  std::string text = EncodeVersionDTO(full);
  EXPECT_EQ(
      text,
      R"({"version":"1.0","changelog":"\u003cfix\u003e","downloadUrl":"https://d/x?a=1\u0026b=2",)"
      R"("upstreamDownloadUrl":"https://u","sourceType":"github","sha256":"ab","size":9,)"
      R"("publishedAt":"2024-01-01","createdAt":"2023-12-31"})");
  auto back = DecodeVersionDTO(text);
  ASSERT_TRUE(back);
  // Encoding the decoded record again must give the same text, which covers every field in one
  // comparison.
  EXPECT_EQ(EncodeVersionDTO(*back), text);

  auto list = DecodeVersionDTOs(EncodeVersionDTOs({bare, full}));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(EncodeVersionDTOs({}), "[]");
  // The word null counts as an empty list, but blank text is an error.
  EXPECT_TRUE(DecodeVersionDTOs("null").value().empty());
  EXPECT_FALSE(DecodeVersionDTOs("   "));
  EXPECT_FALSE(DecodeVersionDTOs("[{\"size\":\"1\"}]"));
  // Text after the closing brace is refused even though the object before it is complete.
  EXPECT_FALSE(DecodeVersionDTO("{\"version\":\"1\"} x"));
}

}  // namespace
}  // namespace catalogmeta
