// The scheduler's automatic updates through the real platform adapter and the gRPC stand-in, for
// users whose ids the platform's call metadata cannot carry: each scan records their failed run
// and goes on with the other users.
#include <gtest/gtest.h>

#include "clientserver/installs/nimbro_package_manager.hpp"
#include "clientserver/scheduler/source_sync_scheduler.hpp"
#include "clientserver/test_server.hpp"
#include "ent/client.hpp"
#include "support/standin/package_manager_standin.hpp"

namespace clientserver {
namespace {

namespace syncsetting = ent::clientsyncsetting;

TEST(UnsendableUserScan, TwoScansRecordTheFailureAndServeTheOtherUsers) {
  testsupport::TempDir dir;
  testsupport::PackageManagerStandIn standin({.unix_socket = dir.Path("pm.sock")});
  ASSERT_TRUE(standin.Start());
  auto ticker = std::make_shared<timingwheel::ManualTicker>();
  auto made =
      testing::NewTestServer(dir, {.packages = std::make_shared<nimbroPackageManager>(
                                       nimbropkg::GatewayOptions{.address = standin.Target()}),
                                   .schedulerTicker = ticker});
  ASSERT_TRUE(made) << made.error().message();
  std::shared_ptr<Server> s = *made;
  auto ctx = base::Context::Background();
  const std::vector<std::string> users = {"用户", "ops\tteam", "a\x01b", "fine"};
  for (const std::string& user : users) {
    ASSERT_TRUE(s->db->ClientSyncSetting()
                    .Create()
                    .SetUserID(user)
                    .SetAutoSyncEnabled(true)
                    .SetAutoUpdateEnabled(true)
                    .Save(ctx));
  }
  auto row = [&](const std::string& user) {
    return s->db->ClientSyncSetting().Query().Where(syncsetting::UserIDEQ(user)).Only(ctx).value();
  };
  for (int scan = 1; scan <= 2; ++scan) {
    size_t calls = standin.CallCount();
    ASSERT_TRUE(ticker->Tick());
    ASSERT_TRUE(s->syncScheduler->WaitIdle(ctx));
    for (const std::string& user : users) {
      ent::ClientSyncSetting r = row(user);
      if (user == "fine") {
        EXPECT_EQ(r.LastAutoUpdateStatus, "skipped") << "scan " << scan;  // nothing to update
        continue;
      }
      EXPECT_EQ(r.LastAutoUpdateStatus, "failed") << "scan " << scan << ", " << user;
      EXPECT_EQ(r.LastAutoUpdateError,
                "the user id cannot be sent to the platform: its call metadata carries "
                "printable ASCII only")
          << user;
    }
    // Only the user whose id can be sent reached the platform.
    auto sent = standin.Calls();
    ASSERT_EQ(sent.size(), calls + 1) << "scan " << scan;
    EXPECT_EQ(sent.back().Metadata("x-vq-user-id"), std::vector<std::string>{"fine"});
    // Due again at the next scan.
    ASSERT_TRUE(s->db->ClientSyncSetting().Update().ClearLastAutoUpdateAt().Exec(ctx));
  }
  auto [deadline, cancel] = ctx.WithTimeout(std::chrono::seconds(30));
  EXPECT_TRUE(s->CloseContext(deadline));
  cancel();
}

}  // namespace
}  // namespace clientserver
