// The install coordinator: one operation per user, operations told apart by identity, queue
// progress and cancellation.
#include "clientserver/installs/install_coordinator.hpp"

#include <gtest/gtest.h>

namespace clientserver {
namespace {

using Kind = installOperationKind;

TEST(InstallCoordinatorTest, OneOperationPerUserOfAnyKinds) {
  for (Kind first : {Kind::manual, Kind::queue}) {
    for (Kind second : {Kind::manual, Kind::queue}) {
      // A fresh coordinator for each of the four pairs of kinds, so that no operation carries
      // over.
      installCoordinator c;
      auto a = c.begin("alice", first);
      ASSERT_TRUE(a);
      // begin does not wait for the slot: it returns an empty handle while the user has an
      // operation.
      EXPECT_FALSE(c.begin("alice", second));
      EXPECT_TRUE(c.begin("bob", second)) << "other users are not blocked";
      c.release("alice", a);
      EXPECT_TRUE(c.begin("alice", second)) << "released";
    }
  }
}

TEST(InstallCoordinatorTest, AStaleHandleTouchesNothing) {
  installCoordinator c;
  // Both operations have the same user and kind, so only the handle can tell the finished one from
  // the current one.
  auto old_op = c.begin("u", Kind::queue);
  c.release("u", old_op);
  auto current = c.begin("u", Kind::queue);
  ASSERT_TRUE(current);

  c.release("u", old_op);  // not the current operation: stays
  EXPECT_FALSE(c.begin("u", Kind::manual));
  c.publish("u", old_op, UpdateQueueResultDTO{.Status = "stale"});
  EXPECT_EQ(c.queueSnapshot("u")->Status, "running");
  // Cancelling only marks the current operation. The slot stays taken until its holder releases
  // it, which is why the handle can still be asked below.
  ASSERT_TRUE(c.cancelQueue("u"));
  EXPECT_FALSE(c.isCancelled("u", old_op));
  EXPECT_TRUE(c.isCancelled("u", current));
  c.release("u", current);
  EXPECT_FALSE(c.isCancelled("u", current)) << "released: no longer current";
  c.publish("u", current, UpdateQueueResultDTO{.Status = "late"});
  EXPECT_FALSE(c.queueSnapshot("u"));
}

TEST(InstallCoordinatorTest, QueueProgressIsACopy) {
  installCoordinator c;
  auto op = c.begin("u", Kind::queue);
  // A queue operation shows as running before anything is published, and empty items and a zero
  // count are left out of the JSON.
  EXPECT_EQ(c.queueSnapshot("u")->ToJSON(), (boost::json::object{{"status", "running"}}));
  UpdateQueueResultDTO progress{.Status = "running",
                                .Items = {{.AppID = 1, .PackageID = "p", .Status = "running"}},
                                .PasswordRequired = 2};
  c.publish("u", op, progress);
  progress.Items[0].Status = "success";  // the run goes on changing its own copy
  auto snap = c.queueSnapshot("u");
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->Items.size(), 1u);
  EXPECT_EQ(snap->Items[0].Status, "running");
  EXPECT_EQ(snap->PasswordRequired, 2);
  // publish replaces the whole result: the item and the count of 2 from before are gone.
  c.publish("u", op, UpdateQueueResultDTO{.Status = "success"});
  EXPECT_EQ(c.queueSnapshot("u")->ToJSON(), (boost::json::object{{"status", "success"}}));
}

TEST(InstallCoordinatorTest, ManualInstallsAreNeitherShownNorCancelled) {
  installCoordinator c;
  auto op = c.begin("u", Kind::manual);
  // Snapshots and cancels are for queue runs, so a manual install looks the same here as no
  // operation at all.
  EXPECT_FALSE(c.queueSnapshot("u"));
  auto cancelled = c.cancelQueue("u");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "update queue is not running");
  EXPECT_FALSE(c.isCancelled("u", op));
  EXPECT_FALSE(c.cancelQueue("nobody"));
}

TEST(InstallCoordinatorTest, ReleaseTaskNeedsKindAndTaskID) {
  installCoordinator c;
  // begin is given no task id, so the empty string is what matches below, and only together with
  // the right kind.
  auto op = c.begin("u", Kind::manual);
  c.releaseTask("u", "task-1", Kind::manual);  // the operation carries no task id
  c.releaseTask("u", "", Kind::queue);         // right id, other kind
  EXPECT_FALSE(c.begin("u", Kind::manual));
  c.releaseTask("u", "", Kind::manual);
  EXPECT_TRUE(c.begin("u", Kind::manual));
}

TEST(InstallCoordinatorTest, SlotGuardReleasesItsOperation) {
  installCoordinator c;
  {
    // The slot takes the handle and releases it at the closing brace, so leaving the block early
    // would free the user too.
    installSlot slot(c, "u", c.begin("u", Kind::manual));
    EXPECT_FALSE(c.begin("u", Kind::queue));
  }
  EXPECT_TRUE(c.begin("u", Kind::queue));
}

}  // namespace
}  // namespace clientserver
