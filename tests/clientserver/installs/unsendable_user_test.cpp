// A user id that the platform's call metadata cannot carry (non-ASCII, a control character) over
// real HTTP against the built service: every route that reaches the platform answers 502 and the
// service stays up.
#include <gtest/gtest.h>

#include "clientserver/installs/catalogue_suite.hpp"

namespace installs_test {
namespace {

class UnsendableUser : public CatalogueSuite {};

const char kUnsendable[] =
    "the user id cannot be sent to the platform: its call metadata carries printable ASCII only";

TEST_F(UnsendableUser, PlatformRoutesAnswer502AndTheServiceStaysUp) {
  // A tab inside the id is the one control character that an HTTP header carries.
  for (std::string user : {"用户", "ops\tteam"}) {
    int64_t app = App(Source(user), Version("1", "https://a.example/p.qvb"));
    size_t calls = standin_->CallCount();

    ExpectError(Call(user, "GET", "/installed"), 502, "NIMBRO_SDK_UNAVAILABLE", kUnsendable);
    ExpectError(Call(user, "POST", "/install", Body(app)), 502, "NIMBRO_SDK_UNAVAILABLE",
                kUnsendable);
    ExpectError(Call(user, "GET", "/install-tasks/task-1"), 502, "NIMBRO_SDK_UNAVAILABLE",
                kUnsendable);
    ExpectError(Call(user, "DELETE", "/install-tasks/task-1"), 502, "NIMBRO_SDK_UNAVAILABLE",
                kUnsendable);
    ExpectError(Call(user, "POST", "/updates/run", "{}"), 502, "NIMBRO_SDK_UNAVAILABLE",
                kUnsendable);
    EXPECT_EQ(standin_->CallCount(), calls) << "nothing reaches the platform";

    // The install attempt is recorded; the slot is free again.
    auto rows = History(user);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result, "FAILED");
    EXPECT_EQ(rows[0].error, kUnsendable);
    ExpectError(Call(user, "GET", "/updates/run"), 404, "UPDATE_QUEUE_NOT_RUNNING",
                "No application update queue is running");
  }
  // Still up, and other users reach the platform.
  EXPECT_EQ(svc_->Do("GET", "/healthz").status, 200);
  EXPECT_EQ(Call("ascii-user", "GET", "/installed").status, 200);
  EXPECT_TRUE(svc_->Running()) << svc_->Stderr();
}

}  // namespace
}  // namespace installs_test
