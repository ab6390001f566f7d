// The image store: content addressing, links, and the clean-up of images left without a link.
#include "clientserver/assets/asset_store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/sha256.hpp"
#include "clientserver/assets/asset_links.hpp"
#include "support/images.hpp"
#include "tests/clientserver/assets/assets_fixture.hpp"

namespace clientserver {
namespace {

using testsupport::PNGImage;

class AssetStore : public testing::AssetsTest {};

TEST_F(AssetStore, SameBytesAreOneImage) {
  std::string png = PNGImage();
  auto first = saveClientAsset(server(), ctx_, "image/png", png);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->Sha256, base::Sha256Hex(png));
  EXPECT_EQ(first->Size, static_cast<int64_t>(png.size()));
  auto again = saveClientAsset(server(), ctx_, "image/webp", png);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->ID, first->ID);
  EXPECT_EQ(again->MediaType, "image/png");  // the stored row, unchanged
  EXPECT_EQ(Assets(), 1);
  // The record rules of the table hold: no media type, no image.
  EXPECT_FALSE(saveClientAsset(server(), ctx_, "", PNGImage('x')));
}

TEST_F(AssetStore, ConcurrentStoresOfTheSameBytesEndWithOneImage) {
  std::string png = PNGImage('c');
  std::vector<int64_t> ids(8);
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < ids.size(); ++i) {
      threads.emplace_back([&, i] {
        auto a = saveClientAsset(server(), base::Context::Background(), "image/png", png);
        ids[i] = a ? a->ID : -1;
      });
    }
  }
  for (int64_t id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_GT(ids[0], 0);
  EXPECT_EQ(Assets(), 1);
}

TEST_F(AssetStore, ABatchStoresInOrderReusesRowsAndIsAllOrNothing) {
  int64_t existing = Store(PNGImage('e'));
  std::vector<assetdata::ImagePayload> batch = {
      {"image/png", PNGImage('n')}, {"image/webp", PNGImage('e')}, {"image/gif", PNGImage('n')}};
  clientAssetPins pins = newClientAssetPins(server());
  auto saved = saveClientAssets(server(), ctx_, pins, batch);
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_EQ(saved->size(), 3u);
  EXPECT_EQ((*saved)[1].ID, existing);
  EXPECT_EQ((*saved)[2].ID, (*saved)[0].ID);  // a repeat within the batch
  EXPECT_EQ((*saved)[0].MediaType, "image/png");
  EXPECT_EQ((*saved)[0].Sha256, base::Sha256Hex(PNGImage('n')));
  EXPECT_EQ(Assets(), 2);
  EXPECT_EQ(pins.size(), 2u);  // each image found or stored, once
  EXPECT_TRUE(saveClientAssets(server(), ctx_, pins, {}));

  // A failure on the second new image leaves none of the batch stored.
  Exec(
      "CREATE TRIGGER one_more BEFORE INSERT ON client_assets WHEN (SELECT count(*) FROM "
      "client_assets) >= 3 BEGIN SELECT RAISE(ABORT, 'full'); END");
  std::vector<assetdata::ImagePayload> failing = {{"image/png", PNGImage('a')},
                                                  {"image/png", PNGImage('b')}};
  auto refused = saveClientAssets(server(), ctx_, pins, failing);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("full"), std::string::npos);
  EXPECT_EQ(Assets(), 2);
  EXPECT_EQ(pins.size(), 2u);  // nothing pinned of a batch that was not stored
  // The connection came back out of the transaction: single stores work.
  EXPECT_TRUE(saveClientAsset(server(), ctx_, "image/png", PNGImage('e')));
}

TEST_F(AssetStore, LinkRules) {
  int64_t img = Store(PNGImage());
  EXPECT_TRUE(linkClientAsset(server(), ctx_, "source_app", 5, "icon", 0));
  EXPECT_EQ(Links(), 0);
  EXPECT_TRUE(linkClientAsset(server(), ctx_, "source_app", 5, "icon", img));
  EXPECT_TRUE(linkClientAsset(server(), ctx_, "source_app", 5, "icon", img));  // already there
  EXPECT_EQ(Links(), 1);
  EXPECT_TRUE(linkClientAsset(server(), ctx_, "source_app", 5, "icon", 987));  // not checked
  EXPECT_FALSE(linkClientAsset(server(), ctx_, "source_app", 5, "", img));
  EXPECT_FALSE(linkClientAsset(server(), ctx_, "source_app", -1, "icon", img));
  EXPECT_EQ(Links(), 2);
}

TEST_F(AssetStore, LinksTheLocalIconsOfASource) {
  ent::ClientSource src = MakeSource("https://src.test/index.json");
  ent::ClientSource other = MakeSource("https://other.test/index.json");
  int64_t img = Store(PNGImage());
  auto local = MakeApp(src.ID, "local", "/api/client/v1/assets/" + std::to_string(img));
  MakeApp(src.ID, "remote", "https://src.test/icon.png");
  MakeApp(src.ID, "none");
  MakeApp(src.ID, "odd", "/api/client/v1/assets/abc");
  MakeApp(other.ID, "elsewhere", "/api/client/v1/assets/" + std::to_string(img));
  ASSERT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, src.ID));
  auto links = db().ClientAssetLink().Query().All(ctx_);
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 1u);
  EXPECT_EQ((*links)[0].OwnerType, "source_app");
  EXPECT_EQ((*links)[0].OwnerID, local.ID);
  EXPECT_EQ((*links)[0].Role, "icon");
  EXPECT_EQ((*links)[0].AssetID, img);
  EXPECT_EQ((*links)[0].SortOrder, 0);
}

TEST_F(AssetStore, LinksManyIconsAcrossTransactionsAndKeepsExistingLinks) {
  ent::ClientSource src = MakeSource("https://src.test/index.json");
  int64_t img = Store(PNGImage());
  const std::string url = "/api/client/v1/assets/" + std::to_string(img);
  std::vector<int64_t> apps;
  for (int i = 0; i < 600; ++i) apps.push_back(MakeApp(src.ID, "p" + std::to_string(i), url).ID);
  Link("source_app", apps[300], img);  // linked already: no error, no second link
  ASSERT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, src.ID));
  EXPECT_EQ(Links(), 600);
  ASSERT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, src.ID));
  EXPECT_EQ(Links(), 600);
}

TEST_F(AssetStore, DropsLinksAndImagesLeftWithoutOne) {
  int64_t only = Store(PNGImage('o'));
  int64_t shared = Store(PNGImage('s'));
  Link("source_app", 1, only);
  Link("source_app", 1, shared);
  Link("source_app", 2, shared);
  Link("source_app", 3, shared);
  Link("other_owner", 1, only);  // another owner type with the same id is not touched

  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", {1, 1, 2}));
  EXPECT_EQ(Links(), 2);
  EXPECT_TRUE(AssetExists(only));  // still named by the other owner type
  EXPECT_TRUE(AssetExists(shared));

  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", {3}));
  EXPECT_FALSE(AssetExists(shared));
  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "other_owner", {1}));
  EXPECT_FALSE(AssetExists(only));
  EXPECT_EQ(Links(), 0);
}

TEST_F(AssetStore, NothingToDoForNoPositiveIds) {
  int64_t a = Store(PNGImage());
  Link("source_app", 0, a);
  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", {}));
  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", {0, -4}));
  EXPECT_EQ(Links(), 1);
  // A link naming an image that is gone already is no error.
  Link("source_app", 9, 12345);
  EXPECT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", {9}));
}

TEST_F(AssetStore, CleanupDeletesOnlyImagesThatNoLinkNames) {
  int64_t linked = Store(PNGImage('l'));
  int64_t loose = Store(PNGImage('u'));
  Link("source_app", 4, linked);
  ASSERT_TRUE(cleanupClientAssetIDs(server(), ctx_, {linked, loose, loose, 0, -1, 777}));
  EXPECT_TRUE(AssetExists(linked));
  EXPECT_FALSE(AssetExists(loose));
}

// A cached app committed without its link (its save's link step failed) still shows its image:
// no clean-up deletes it, whichever way its local URL is written; an icon that only looks like
// one (another host's, another id) keeps nothing.
TEST_F(AssetStore, CleanupKeepsImagesThatACachedAppShowsWithoutALink) {
  struct Case {
    std::string icon;  // "{}" stands for the image's id
    bool kept;
  } cases[] = {
      {"/api/client/v1/assets/{}", true},
      {"/api/client/v1/assets/{}/", true},
      {"/api/client/v1/assets//{}", true},
      {"https://store.test/api/client/v1/assets/{}", false},
      {"/api/client/v1/assets/{}0", false},
      {"/API/CLIENT/V1/ASSETS/{}", false},
      {"", false},
  };
  ent::ClientSource src = MakeSource("https://store.test/index.json");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    int64_t img = Store(PNGImage(static_cast<char>('a' + n)));
    std::string icon = c.icon;
    if (auto at = icon.find("{}"); at != std::string::npos) {
      icon.replace(at, 2, std::to_string(img));
    }
    MakeApp(src.ID, "app" + std::to_string(n++), icon);
    ASSERT_TRUE(cleanupClientAssetIDs(server(), ctx_, {img}));
    EXPECT_EQ(AssetExists(img), c.kept);
  }
}

TEST_F(AssetStore, CleanupFailureIsReturned) {
  int64_t loose = Store(PNGImage('f'));
  Exec("CREATE TRIGGER keep BEFORE DELETE ON client_assets BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto st = cleanupClientAssetIDs(server(), ctx_, {loose});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("kept"), std::string::npos) << st.error().message();
  EXPECT_TRUE(AssetExists(loose));
}

}  // namespace
}  // namespace clientserver
