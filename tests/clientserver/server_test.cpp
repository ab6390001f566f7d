// The service's lifecycle: assembly, the stop and close sequences and their deadlines.
#include "clientserver/server.hpp"

#include <gtest/gtest.h>

#include "clientserver/installs/package_manager.hpp"
#include "clientserver/scheduler/source_sync_scheduler.hpp"
#include "ent/client.hpp"
#include "http/router.hpp"
#include "tests/clientserver/test_server.hpp"

namespace clientserver {
namespace {

using namespace std::chrono_literals;

class ServerLifecycle : public ::testing::Test {
 protected:
  std::shared_ptr<Server> NewServer() {
    auto s = testing::NewTestServer(dir_);
    EXPECT_TRUE(s) << s.error().message();
    return s ? *s : nullptr;
  }
  static bool DatabaseOpen(Server& s) {
    return s.db->ClientSetting().Query().Count(base::Context::Background()).has_value();
  }

  testsupport::TempDir dir_;
};

TEST_F(ServerLifecycle, StopIsOnceAndKeepsTheDatabaseOpen) {
  auto s = NewServer();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Handler());
  EXPECT_TRUE(s->Stop(base::Context::Background()));
  EXPECT_TRUE(s->Stop(base::Context::Background()));
  EXPECT_TRUE(DatabaseOpen(*s));  // handlers keep working until the close
}

TEST_F(ServerLifecycle, CloseStopsThenClosesTheDatabase) {
  auto s = NewServer();
  ASSERT_TRUE(s);
  auto [ctx, cancel] = base::Context::Background().WithTimeout(30s);
  EXPECT_TRUE(s->CloseContext(ctx));
  EXPECT_FALSE(DatabaseOpen(*s));
  EXPECT_TRUE(s->CloseContext(ctx));  // the same result again
  cancel();
}

TEST_F(ServerLifecycle, CloseWithAPassedDeadlineGoesOnInTheBackground) {
  auto s = NewServer();
  ASSERT_TRUE(s);
  auto [passed, cancel] = base::Context::Background().WithDeadline(base::Context::Clock::now());
  auto first = s->CloseContext(passed);
  // The deadline had passed before the call: either the close was quicker than the wait check,
  // or the deadline error comes back; a later waiter without deadline sees the close finish.
  if (!first) {
    EXPECT_TRUE(first.error().Is(base::ErrorKind::DeadlineExceeded));
  }
  EXPECT_TRUE(s->CloseContext(base::Context::Background()));
  EXPECT_FALSE(DatabaseOpen(*s));
  cancel();
}

TEST_F(ServerLifecycle, DestroyingTheServerWaitsForItsCloseTask) {
  auto s = NewServer();
  ASSERT_TRUE(s);
  std::shared_ptr<sqlite::Pool> pool = s->sqlDB;
  auto [passed, cancel] = base::Context::Background().WithDeadline(base::Context::Clock::now());
  (void)s->CloseContext(passed);
  s.reset();  // joins the close task
  EXPECT_TRUE(pool->closed());
  cancel();
}

// A platform that is never reached.
class UnreachablePlatform : public PackageManager {
 public:
  base::Status CancelInstall(const base::Context&, std::string_view, std::string_view) override {
    return base::Fail(base::ErrorKind::Unavailable, "no platform");
  }
  base::Result<InstallTaskDTO> GetInstallTask(const base::Context&, std::string_view,
                                              std::string_view) override {
    return base::Fail(base::ErrorKind::Unavailable, "no platform");
  }
  base::Result<std::vector<InstallTaskDTO>> ListInstallTasks(const base::Context&,
                                                             std::string_view) override {
    return base::Fail(base::ErrorKind::Unavailable, "no platform");
  }
  base::Result<InstallResultDTO> InstallQVB(const base::Context&, std::string_view,
                                            const InstallRequestDTO&) override {
    return base::Fail(base::ErrorKind::Unavailable, "no platform");
  }
  base::Result<std::vector<InstalledApplicationDTO>> QueryInstalled(const base::Context&,
                                                                    std::string_view) override {
    return base::Fail(base::ErrorKind::Unavailable, "no platform");
  }
};

TEST_F(ServerLifecycle, NewTakesAPackageManagerAndTheSchedulersTickAndStopEndsTheScheduler) {
  auto platform = std::make_shared<UnreachablePlatform>();
  auto ticker = std::make_shared<timingwheel::ManualTicker>();
  auto made = testing::NewTestServer(dir_, {.packages = platform, .schedulerTicker = ticker});
  ASSERT_TRUE(made) << made.error().message();
  std::shared_ptr<Server> s = *made;
  EXPECT_EQ(s->pkg, platform);
  ASSERT_TRUE(s->syncScheduler);

  // The scheduler was started last and runs its scan on the given tick: an automatic update of a
  // user finds the platform unreachable and is recorded as failed.
  auto ctx = base::Context::Background();
  ASSERT_TRUE(s->db->ClientSyncSetting()
                  .Create()
                  .SetUserID("ticked")
                  .SetAutoSyncEnabled(true)
                  .SetAutoUpdateEnabled(true)
                  .Save(ctx));
  ASSERT_TRUE(ticker->Tick());
  ASSERT_TRUE(s->syncScheduler->WaitIdle(ctx));
  auto row = s->db->ClientSyncSetting()
                 .Query()
                 .Where(ent::clientsyncsetting::UserIDEQ("ticked"))
                 .Only(ctx);
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(row->LastAutoSyncStatus, "success");
  EXPECT_EQ(row->LastAutoUpdateStatus, "failed");
  EXPECT_EQ(row->LastAutoUpdateError, "no platform");

  auto [deadline, cancel] = ctx.WithTimeout(30s);
  EXPECT_TRUE(s->Stop(deadline));
  EXPECT_FALSE(ticker->Tick()) << "the scheduler's wheel is closed";
  EXPECT_TRUE(DatabaseOpen(*s));
  EXPECT_TRUE(s->CloseContext(deadline));
  cancel();
}

}  // namespace
}  // namespace clientserver
