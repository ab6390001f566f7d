// The image route over real HTTP against the built service: the image with its caching headers,
// the 304 and HEAD answers, and the 404 of ids that name no image.
#include <gtest/gtest.h>

#include "base/sha256.hpp"
#include "clientserver/assets/asset_store.hpp"
#include "support/api_suite.hpp"
#include "support/images.hpp"
#include "support/service_db.hpp"

namespace {

using Suite = testsupport::APISuite<testsupport::ServiceDB>;
// Puts an image row straight into the service's database and reads it back over HTTP, so the
// checks see status, headers and body as a client receives them. StoreImage returns the id of the
// new row, and Fetch appends that id to the route's path. Both helpers are static and work on the
// running service and the store that the suite holds.
class AssetsAPI : public Suite {
 protected:
  static httpclient::FetchedResponse Fetch(
      const std::string& method, const std::string& path,
      std::vector<std::pair<std::string, std::string>> headers = {}) {
    // The list is the helper's own copy, so the user header joins whatever the test passed without
    // changing the caller's list.
    headers.emplace_back("x-vq-user-id", "bob");
    return svc_->Do(method, "/api/client/v1/assets/" + path, "", headers);
  }
  static int64_t StoreImage(const std::string& bytes) {
    // The digest is computed from the bytes here, since the row is written without
    // saveClientAsset; the tests build the expected ETag from the same digest.
    auto a = store_->db()
                 .ClientAsset()
                 .Create()
                 .SetSha256(base::Sha256Hex(bytes))
                 .SetMediaType("image/png")
                 .SetSize(static_cast<int64_t>(bytes.size()))
                 .SetData(bytes)
                 .Save(store_->ctx);
    EXPECT_TRUE(a) << a.error().message();
    return a ? a->ID : 0;
  }
};

TEST_F(AssetsAPI, ServesStoredImagesWithLongLivedCaching) {
  std::string png = testsupport::PNGImage('q', 3000);
  std::string id = std::to_string(StoreImage(png));
  const std::string tag = "\"sha256-" + base::Sha256Hex(png) + "\"";

  auto get = Fetch("GET", id);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.headers.Get("Content-Type"), "image/png");
  EXPECT_EQ(get.headers.Get("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(get.headers.Get("ETag"), tag);
  EXPECT_EQ(get.headers.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(get.headers.Get("Content-Length"), std::to_string(png.size()));
  EXPECT_EQ(get.body, png);

  auto head = Fetch("HEAD", id);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.Get("Content-Length"), std::to_string(png.size()));
  EXPECT_EQ(head.headers.Get("ETag"), tag);
  EXPECT_EQ(head.body, "");

  for (std::string method : {"GET", "HEAD"}) {
    // The matching tag stands second in the list, so comparing the whole header value with the
    // ETag would miss it.
    auto cached = Fetch(method, id, {{"If-None-Match", "\"other\", " + tag}});
    EXPECT_EQ(cached.status, 304) << method;
    EXPECT_FALSE(cached.headers.Has("Content-Length")) << method;
    EXPECT_EQ(cached.headers.Get("ETag"), tag) << method;
    EXPECT_EQ(cached.body, "") << method;
  }
  // Only the exact strong tag gives a 304: its weak form and the wildcard both get the full
  // answer.
  EXPECT_EQ(Fetch("GET", id, {{"If-None-Match", "W/" + tag}}).status, 200);
  EXPECT_EQ(Fetch("GET", id, {{"If-None-Match", "*"}}).status, 200);
}

TEST_F(AssetsAPI, IdsThatNameNoImage) {
  const std::string body =
      "{\"error\":{\"code\":\"ASSET_NOT_FOUND\",\"message\":\"Asset not found\"}}\n";
  // Two that are no whole number, two that are not positive, and one well formed id without a row:
  // all get the same answer.
  for (std::string id : {"abc", "0", "-5", "999999", "1.5"}) {
    auto get = Fetch("GET", id);
    EXPECT_EQ(get.status, 404) << id;
    EXPECT_EQ(get.body, body) << id;
    EXPECT_EQ(get.headers.Get("Content-Type"), "application/json") << id;
    EXPECT_EQ(Fetch("HEAD", id).status, 404) << id;
  }
}

}  // namespace
