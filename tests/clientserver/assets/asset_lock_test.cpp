// Image clean-up against catalogue saves: an image that a save has chosen is never deleted
// before the save's link names it.
#include "clientserver/assets/asset_lock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "clientserver/assets/asset_links.hpp"
#include "support/images.hpp"
#include "tests/clientserver/assets/assets_fixture.hpp"

namespace clientserver {
namespace {

using testsupport::PNGImage;

class AssetLock : public testing::AssetsTest {
 protected:
  static base::Context Ended() {
    auto [ctx, cancel] = base::Context::Background().WithCancel();
    cancel();
    return ctx;
  }
};

TEST_F(AssetLock, CleanupWaitsWhileAUseIsHeld) {
  auto use = useClientAssets(server(), ctx_);
  ASSERT_TRUE(use);
  // Held on another thread: a clean-up would wait; with an ended context it gives up at once.
  std::optional<base::Status> waited;
  std::jthread([&] {
    auto cleanup = lockClientAssetCleanup(server(), Ended());
    waited = cleanup ? base::Ok() : base::Status(std::unexpected(cleanup.error()));
  }).join();
  ASSERT_TRUE(waited && !*waited);
  EXPECT_TRUE(waited->error().Is(base::ErrorKind::Canceled));

  use->Release();
  EXPECT_TRUE(lockClientAssetCleanup(server(), Ended()));  // nothing to wait for
}

TEST_F(AssetLock, CleanupOnTheThreadThatHoldsAUseFailsInsteadOfWaitingForItself) {
  Link("source_app", 1, Store(PNGImage()));
  auto use = useClientAssets(server(), ctx_);
  ASSERT_TRUE(use);
  EXPECT_TRUE(holdsClientAssetUse(server()));
  auto cleanup = lockClientAssetCleanup(server(), ctx_);
  ASSERT_FALSE(cleanup);
  EXPECT_FALSE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", {1}));
  // A second use on the same thread is granted at once.
  auto again = useClientAssets(server(), ctx_);
  EXPECT_TRUE(again);
}

TEST_F(AssetLock, AnEndedContextWakesAWaitingCleanup) {
  auto use = useClientAssets(server(), ctx_);
  ASSERT_TRUE(use);
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::optional<bool> ok;
  std::jthread waiter([&, ctx = ctx] { ok = lockClientAssetCleanup(server(), ctx).has_value(); });
  cancel();
  waiter.join();
  EXPECT_EQ(ok, false);
}

// Two saves overlap: the second has chosen the image that only the first one's old rows link
// (found by its digest) and has not linked it yet, while the first drops its old links.
TEST_F(AssetLock, AnImageChosenByASaveOutlivesTheCleanupOfAnother) {
  ent::ClientSource first = MakeSource("https://one.test/index.json");
  ent::ClientSource second = MakeSource("https://two.test/index.json");
  std::string png = PNGImage('z');
  int64_t img = Store(png);
  std::string url = "/api/client/v1/assets/" + std::to_string(img);
  ent::ClientSourceApp old_row = MakeApp(first.ID, "app", url);
  ASSERT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, first.ID));

  // The second save: a use, the image found by digest, the new row committed, not yet linked.
  auto use = useClientAssets(server(), ctx_);
  ASSERT_TRUE(use);
  auto chosen = saveClientAsset(server(), ctx_, "image/png", png);
  ASSERT_TRUE(chosen && chosen->ID == img);
  MakeApp(second.ID, "app", url);

  // The first save's clean-up of its old rows waits for the second save's link.
  std::optional<base::Status> dropped;
  std::jthread first_save([&] {
    dropped = deleteClientAssetLinksForOwnerIDs(server(), base::Context::Background(), "source_app",
                                                {old_row.ID});
  });
  ASSERT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, second.ID));
  use->Release();
  first_save.join();
  ASSERT_TRUE(dropped && *dropped);
  EXPECT_TRUE(AssetExists(img));
  EXPECT_EQ(Links(), 1);

  // Once the last link goes, so does the image.
  auto rows =
      db().ClientSourceApp().Query().Where(ent::clientsourceapp::SourceIDEQ(second.ID)).IDs(ctx_);
  ASSERT_TRUE(rows);
  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", *rows));
  EXPECT_FALSE(AssetExists(img));
}

}  // namespace
}  // namespace clientserver
