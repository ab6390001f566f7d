// The service's lifecycle: assembly, the stop and close sequences and their deadlines.
#include "clientserver/server.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace clientserver
