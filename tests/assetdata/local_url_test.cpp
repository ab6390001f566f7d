// Local image URLs, the ids read back from them, and image entity tags.
#include "assetdata/local_url.hpp"

#include <gtest/gtest.h>

namespace assetdata {
namespace {

TEST(LocalURL, WritesPrefixSlashAndID) {
  EXPECT_EQ(URL("/api/client/v1/assets", 12), "/api/client/v1/assets/12");
  // Trailing slashes of the prefix collapse into one separator.
  EXPECT_EQ(URL("/api/client/v1/assets//", 12), "/api/client/v1/assets/12");
  // Ids start at 1; for others the result is empty text, not a URL that leads nowhere.
  EXPECT_EQ(URL("/api/client/v1/assets", 0), "");
  EXPECT_EQ(URL("/api/client/v1/assets", -1), "");
}

TEST(LocalURL, AssetIDFromURL) {
  const std::string p = "/api/client/v1/assets";
  // The prefix may follow an http or https origin and further path, with scheme and prefix matched
  // in exact case. The slash before the id is optional, as "assets12" shows, and "+12" reads as
  // 12. The 20-digit id exceeds int64_t and gives none instead of wrapping.
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {p + "/12", 12},
      {"  " + p + "/12/ \t", 12},
      {"http://example.test" + p + "/12", 12},
      {"https://example.test:8443" + p + "/12", 12},
      {"https://example.test/mirror/x" + p + "/12", 12},
      {p + "12", 12},
      {p + "/+12", 12},
      {p + "/0", std::nullopt},
      {p + "/-3", std::nullopt},
      {p + "/12?x=1", std::nullopt},
      {p + "/12/13", std::nullopt},
      {p + "/", std::nullopt},
      {p + "/99999999999999999999", std::nullopt},
      {"api/client/v1/assets/12", std::nullopt},
      {"/API/client/v1/assets/12", std::nullopt},
      {"ftp://example.test" + p + "/12", std::nullopt},
      {"HTTP://example.test" + p + "/12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(AssetIDFromURL(p, url), want) << url;
  EXPECT_EQ(AssetIDFromURL("/api/v1/assets", "https://src.test/api/v1/assets/7"), 7);
}

TEST(LocalURL, ETag) {
  // The digest is trimmed and lower-cased before it is quoted.
  EXPECT_EQ(ETag(" ABCDEF01 "), "\"sha256-abcdef01\"");
  EXPECT_EQ(ETag(""), "");
  EXPECT_EQ(ETag("  "), "");
}

}  // namespace
}  // namespace assetdata
