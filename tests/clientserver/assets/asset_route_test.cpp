// The image route in the service's router: 304 and HEAD answers never read the image bytes, a
// failed read of the bytes is a plain JSON 404 without image headers, and an image read once is
// answered from memory until its row is deleted.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "base/sha256.hpp"
#include "clientserver/assets/asset_cache.hpp"
#include "clientserver/assets/asset_links.hpp"
#include "http/router.hpp"
#include "sqlite/pool.hpp"
#include "support/images.hpp"
#include "support/response_recorder.hpp"
#include "tests/clientserver/assets/assets_fixture.hpp"

namespace clientserver {
namespace {

class AssetRoute : public testing::AssetsTest {
 protected:
  testsupport::ResponseRecorder Serve(const std::string& method, const std::string& path,
                                      const std::string& if_none_match = "") {
    http::Request r;
    r.method = method;
    EXPECT_TRUE(r.SetTarget(path));
    r.headers.Add("Host", "127.0.0.1");
    r.headers.Add("x-vq-user-id", "bob");
    if (!if_none_match.empty()) r.headers.Add("If-None-Match", if_none_match);
    testsupport::ResponseRecorder w;
    server().Handler()->ServeHTTP(w, r);
    return w;
  }
  // The same request to the route's answer tried on the I/O thread, with its checks.
  testsupport::ResponseRecorder Try(const std::string& method, const std::string& path,
                                    const std::string& if_none_match = "") {
    http::Request r;
    r.method = method;
    EXPECT_TRUE(r.SetTarget(path));
    r.headers.Add("Host", "127.0.0.1");
    r.headers.Add("x-vq-user-id", "bob");
    if (!if_none_match.empty()) r.headers.Add("If-None-Match", if_none_match);
    testsupport::ResponseRecorder w;
    http::Router::Match m = server().Handler()->Resolve(r);
    EXPECT_NE(m.inline_first, nullptr);
    if (m.inline_first) (*m.inline_first)(w, r);
    return w;
  }
  // From now on the service's one connection refuses to read client_assets at all, until
  // AllowReading.
  void DenyReadingAnyImage() {
    auto lease = server().sqlDB->Acquire(ctx_);
    ASSERT_TRUE(lease) << lease.error().message();
    sqlite3_set_authorizer(
        (*lease)->raw(),
        [](void*, int action, const char* table, const char*, const char*, const char*) {
          bool image = action == SQLITE_READ && table && std::strcmp(table, "client_assets") == 0;
          return image ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
  }
  void AllowReading() {
    auto lease = server().sqlDB->Acquire(ctx_);
    ASSERT_TRUE(lease) << lease.error().message();
    sqlite3_set_authorizer((*lease)->raw(), nullptr, nullptr);
  }
  // From now on the service's one connection refuses to read client_assets.data.
  void DenyReadingImageBytes() {
    auto lease = server().sqlDB->Acquire(ctx_);
    ASSERT_TRUE(lease) << lease.error().message();
    sqlite3_set_authorizer(
        (*lease)->raw(),
        [](void*, int action, const char* table, const char* column, const char*, const char*) {
          bool data = action == SQLITE_READ && table && column &&
                      std::strcmp(table, "client_assets") == 0 && std::strcmp(column, "data") == 0;
          return data ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
  }
};

TEST_F(AssetRoute, HeadAndNotModifiedNeverReadTheBytes) {
  std::string png = testsupport::PNGImage();
  int64_t id = Store(png);
  const std::string path = "/api/client/v1/assets/" + std::to_string(id);
  const std::string tag = "\"sha256-" + base::Sha256Hex(png) + "\"";
  ASSERT_EQ(Serve("GET", path).body(), png);
  // That read kept the image in memory; the reads below go to the database.
  server().assetCache->Drop({id});

  DenyReadingImageBytes();
  auto head = Serve("HEAD", path);
  EXPECT_EQ(head.Status(), 200);
  EXPECT_EQ(head.headers().Get("Content-Length"), std::to_string(png.size()));
  EXPECT_EQ(head.headers().Get("ETag"), tag);
  EXPECT_EQ(head.body(), "");
  auto not_modified = Serve("GET", path, tag);
  EXPECT_EQ(not_modified.Status(), 304);
  EXPECT_EQ(not_modified.body(), "");

  // A GET that needs the bytes fails to read them: a JSON 404 without the image headers.
  auto failed = Serve("GET", path);
  EXPECT_EQ(failed.Status(), 404);
  EXPECT_EQ(failed.body(),
            "{\"error\":{\"code\":\"ASSET_NOT_FOUND\",\"message\":\"Asset not found\"}}\n");
  EXPECT_EQ(failed.headers().Get("Content-Type"), "application/json");
  for (const char* h : {"Cache-Control", "ETag", "Content-Length", "X-Content-Type-Options"}) {
    EXPECT_FALSE(failed.headers().Has(h)) << h;
  }
}

TEST_F(AssetRoute, AnImageReadOnceIsAnsweredFromMemoryUntilItsRowGoes) {
  std::string png = testsupport::PNGImage('k', 700);
  int64_t id = Store(png);
  const std::string path = "/api/client/v1/assets/" + std::to_string(id);
  const std::string tag = "\"sha256-" + base::Sha256Hex(png) + "\"";
  // Not kept yet: the try on the I/O thread leaves the request to the route.
  EXPECT_EQ(Try("GET", path).Status(), 0);
  auto first = Serve("GET", path);
  ASSERT_EQ(first.Status(), 200);
  ASSERT_EQ(first.body(), png);

  // Kept: the same answers without reading the database, from the route and from the try.
  DenyReadingAnyImage();
  for (bool tried : {false, true}) {
    auto read = [&](const std::string& method, const std::string& inm) {
      return tried ? Try(method, path, inm) : Serve(method, path, inm);
    };
    auto get = read("GET", "");
    EXPECT_EQ(get.Status(), 200);
    EXPECT_EQ(get.body(), png);
    for (const char* h :
         {"Content-Type", "Cache-Control", "ETag", "Content-Length", "X-Content-Type-Options"}) {
      EXPECT_EQ(get.headers().Get(h), first.headers().Get(h)) << h;
    }
    auto head = read("HEAD", "");
    EXPECT_EQ(head.Status(), 200);
    EXPECT_EQ(head.headers().Get("Content-Length"), std::to_string(png.size()));
    EXPECT_EQ(head.body(), "");
    auto not_modified = read("GET", tag);
    EXPECT_EQ(not_modified.Status(), 304);
    EXPECT_FALSE(not_modified.headers().Has("Content-Length"));
  }
  AllowReading();

  // The clean-up that deletes the row drops the kept image.
  ASSERT_TRUE(cleanupClientAssetIDs(server(), ctx_, {id}));
  ASSERT_FALSE(AssetExists(id));
  EXPECT_EQ(Try("GET", path).Status(), 0);
  EXPECT_EQ(Serve("GET", path).Status(), 404);
}

}  // namespace
}  // namespace clientserver
