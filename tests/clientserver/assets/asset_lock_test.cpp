// Image clean-up against catalogue saves: an image that a save has chosen (pinned) is never
// deleted before the save's link names it, and a clean-up never waits for a save to link.
#include "clientserver/assets/asset_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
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
  // A save's choice of the image with these bytes: found by digest (or stored) and pinned.
  int64_t Choose(clientAssetPins& pins, const std::string& png) {
    std::vector<assetdata::ImagePayload> one = {{"image/png", png}};
    auto saved = saveClientAssets(server(), ctx_, pins, one);
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? (*saved)[0].ID : 0;
  }
  // The rows go first, as a save's or a source delete's transaction deletes them before their
  // links are dropped.
  void DeleteRows(const std::vector<int64_t>& ids) {
    ASSERT_TRUE(db().ClientSourceApp().Delete().Where(ent::clientsourceapp::IDIn(ids)).Exec(ctx_));
  }
  std::vector<int64_t> RowsOf(int64_t source) {
    return db()
        .ClientSourceApp()
        .Query()
        .Where(ent::clientsourceapp::SourceIDEQ(source))
        .IDs(ctx_)
        .value();
  }
};

TEST_F(AssetLock, ASectionIsWaitedForUnderTheCallersContext) {
  auto held = enterClientAssetSection(server(), ctx_);
  ASSERT_TRUE(held);
  // On the thread that holds it: refused at once instead of waiting for itself.
  auto again = enterClientAssetSection(server(), ctx_);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(base::ErrorKind::InvalidArgument)) << again.error().message();

  // On another thread: a context that has ended gives up at once, and one that ends while it
  // waits wakes it.
  std::optional<base::Status> ended;
  std::jthread([&] {
    auto s = enterClientAssetSection(server(), Ended());
    ended = s ? base::Ok() : base::Status(std::unexpected(s.error()));
  }).join();
  ASSERT_TRUE(ended && !*ended);
  EXPECT_TRUE(ended->error().Is(base::ErrorKind::Canceled)) << ended->error().message();

  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::optional<bool> woken;
  std::jthread waiter(
      [&, ctx = ctx] { woken = enterClientAssetSection(server(), ctx).has_value(); });
  cancel();
  waiter.join();
  EXPECT_EQ(woken, false);

  // Once left, a waiter gets it.
  std::optional<bool> entered;
  std::jthread next([&] { entered = enterClientAssetSection(server(), ctx_).has_value(); });
  { auto left = std::move(*held); }
  next.join();
  EXPECT_EQ(entered, true);
}

// The icon workers of a save store their batches side by side: every one of many tasks that
// wait for the section together gets it in turn, one at a time, and none is refused while its
// context lasts (a waiter woken with others must not find the section taken again and give up).
TEST_F(AssetLock, TasksThatWaitTogetherEachGetTheSectionInTurn) {
  constexpr int kTasks = 8, kRounds = 400;
  std::atomic<int> inside{0}, overlaps{0}, refused{0}, entered{0};
  {
    std::vector<std::jthread> tasks;
    for (int t = 0; t < kTasks; ++t) {
      tasks.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          auto section = enterClientAssetSection(server(), ctx_);
          if (!section) {
            ++refused;
            continue;
          }
          if (++inside > 1) ++overlaps;
          ++entered;
          --inside;
        }
      });
    }
  }
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(entered, kTasks * kRounds);
  EXPECT_EQ(overlaps, 0);
}

// Two saves overlap: the second has chosen the image that only the first one's old rows link
// (found by its digest) and has not committed its rows yet, while the first drops its old
// links. The first one's clean-up does not wait for the second, and leaves the image to it.
TEST_F(AssetLock, AnImageChosenByASaveOutlivesTheCleanupOfAnother) {
  ent::ClientSource first = MakeSource("https://one.test/index.json");
  ent::ClientSource second = MakeSource("https://two.test/index.json");
  std::string png = PNGImage('z');
  int64_t img = Store(png);
  std::string url = "/api/client/v1/assets/" + std::to_string(img);
  ent::ClientSourceApp old_row = MakeApp(first.ID, "app", url);
  ASSERT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, first.ID));

  // The second save: the image found by digest and pinned, its new row not committed yet.
  clientAssetPins pins = newClientAssetPins(server());
  ASSERT_EQ(Choose(pins, png), img);

  // The first save's clean-up of its old rows (replaced by its commit), on this very thread,
  // while the pin is held.
  DeleteRows({old_row.ID});
  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", {old_row.ID}));
  EXPECT_TRUE(AssetExists(img));
  // The second save commits its row and links it.
  MakeApp(second.ID, "app", url);
  ASSERT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, second.ID));
  pins.Release();
  ASSERT_TRUE(cleanupClientAssetIDs(server(), ctx_, {img}));
  EXPECT_TRUE(AssetExists(img));
  EXPECT_EQ(Links(), 1);

  // Once the last row that shows it and its link go, so does the image.
  std::vector<int64_t> rows = RowsOf(second.ID);
  DeleteRows(rows);
  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", rows));
  EXPECT_FALSE(AssetExists(img));
}

// The save that pinned an image a clean-up skipped fails before its link: the next clean-up of
// anything, or the next save's clean-up with nothing of its own, deletes the image once the last
// pin on it has gone, and not before.
TEST_F(AssetLock, AnImageSkippedWhilePinnedGoesOnceNoSaveHoldsIt) {
  for (bool nothing_of_its_own : {false, true}) {
    SCOPED_TRACE(nothing_of_its_own ? "next clean-up has no images" : "next clean-up has its own");
    ent::ClientSource src = MakeSource("https://s" + std::to_string(nothing_of_its_own) + ".test/");
    std::string png = PNGImage(nothing_of_its_own ? 'b' : 'a');
    int64_t img = Store(png);
    ent::ClientSourceApp row =
        MakeApp(src.ID, "app", "/api/client/v1/assets/" + std::to_string(img));
    ASSERT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, src.ID));
    int64_t loose = Store(PNGImage(nothing_of_its_own ? 'd' : 'c'));

    std::optional<clientAssetPins> one(newClientAssetPins(server()));
    clientAssetPins two = newClientAssetPins(server());
    ASSERT_EQ(Choose(*one, png), img);
    ASSERT_EQ(Choose(two, png), img);
    DeleteRows({row.ID});
    ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", {row.ID}));
    EXPECT_TRUE(AssetExists(img));

    auto next_cleanup = [&] {
      if (nothing_of_its_own) {
        return deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", {});
      }
      return cleanupClientAssetIDs(server(), ctx_, {loose});
    };
    one.reset();  // one save has failed; the other still holds the image
    ASSERT_TRUE(next_cleanup());
    EXPECT_TRUE(AssetExists(img));
    two.Release();
    ASSERT_TRUE(next_cleanup());
    EXPECT_FALSE(AssetExists(img));
    EXPECT_EQ(AssetExists(loose), nothing_of_its_own);  // only cleaned up when named
  }
}

// The start-up sweep of every image that no link names leaves a pinned one.
TEST_F(AssetLock, TheSweepOfUnlinkedImagesLeavesPinnedOnes) {
  std::string png = PNGImage('p');
  clientAssetPins pins = newClientAssetPins(server());
  int64_t pinned = Choose(pins, png);
  int64_t loose = Store(PNGImage('l'));
  ASSERT_TRUE(cleanupClientAssetStore(server(), ctx_));
  EXPECT_TRUE(AssetExists(pinned));
  EXPECT_FALSE(AssetExists(loose));
  pins.Release();
  ASSERT_TRUE(cleanupClientAssetStore(server(), ctx_));
  EXPECT_FALSE(AssetExists(pinned));
}

}  // namespace
}  // namespace clientserver
