/*
 * Exercises how contexts end, whom they notify and what they inherit. Contexts form a tree under
 * Background, and ending a parent ends its children with the same kind of error. A callback stays
 * registered only while the object returned by OnDone lives, so the tests hold on to it. Deadlines
 * fire from a timer, hence the atomics and bounded waits.
 */
#include "base/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/wait_until.hpp"

using namespace std::chrono_literals;

namespace base {
namespace {

TEST(Context, BackgroundIsNeverDone) {
  auto ctx = Context::Background();
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err().has_value());
  EXPECT_FALSE(ctx.Deadline().has_value());
}

TEST(Context, CancelReachesChildrenAndCallbacks) {
  auto [parent, cancel] = Context::Background().WithCancel();
  // The hour is far beyond the test's run time, so only the parent's cancel can end the child; its
  // error must be Canceled, not DeadlineExceeded.
  auto [child, cancel_child] = parent.WithTimeout(1h);
  std::atomic<int> fired = 0;
  auto reg = child.OnDone([&] { ++fired; });
  cancel();
  EXPECT_TRUE(parent.Done());
  EXPECT_TRUE(child.Done());
  ASSERT_TRUE(child.Err());
  EXPECT_TRUE(child.Err()->Is(ErrorKind::Canceled));
  EXPECT_EQ(child.Err()->message(), "context canceled");
  // Read without waiting: callbacks have run by the time cancel() returns.
  EXPECT_EQ(fired, 1);
  cancel_child();  // a second cancel changes nothing
  EXPECT_EQ(fired, 1);
}

// A wake-up that throws neither escapes the code that ends the context nor keeps the other
// wake-ups from running; the deadline timer survives it too.
TEST(Context, FailingWakeUpIsContained) {
  for (bool by_deadline : {false, true}) {
    SCOPED_TRACE(by_deadline ? "deadline" : "cancel");
    auto [ctx, cancel] =
        by_deadline ? Context::Background().WithTimeout(20ms) : Context::Background().WithCancel();
    std::promise<void> both_ran;
    std::atomic<int> ran = 0;
    auto note = [&] {
      // Fulfilled by the second run only, so the promise proves that both callbacks ran, in
      // whichever order.
      if (++ran == 2) both_ran.set_value();
    };
    auto first = ctx.OnDone([&] {
      note();
      throw std::runtime_error("wake-up failed");
    });
    auto second = ctx.OnDone(note);
    // In the deadline round the timer runs the callbacks, so there is no call here that could
    // throw.
    if (!by_deadline) {
      EXPECT_NO_THROW(cancel());
    }
    EXPECT_EQ(both_ran.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(ctx.Done());
    // The context has already ended in both rounds; cancelling again must do no harm.
    cancel();
  }
  // A callback registered on a context that is already done runs at once, contained too.
  auto [ended, end] = Context::Background().WithCancel();
  end();
  bool ran_at_once = false;
  // Dropping the registration at once is fine here, since the callback runs inside OnDone.
  EXPECT_NO_THROW((void)ended.OnDone([&] {
    ran_at_once = true;
    throw std::runtime_error("wake-up failed");
  }));
  EXPECT_TRUE(ran_at_once);
  // The timer still fires later deadlines.
  auto [later, cancel_later] = Context::Background().WithTimeout(10ms);
  // A timer stopped by the earlier exception would let this wait run out and return false.
  EXPECT_TRUE(later.WaitFor(30s));
  cancel_later();
}

TEST(Context, DeadlineFiresCallbackFromTimer) {
  auto [ctx, cancel] = Context::Background().WithTimeout(30ms);
  std::atomic<bool> fired = false;
  auto reg = ctx.OnDone([&] { fired = true; });
  EXPECT_TRUE(ctx.WaitFor(testsupport::kWaitLimit));
  // WaitFor may return before the callback has run, so the flag needs its own wait.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fired.load(); }));
  EXPECT_EQ(ctx.Err()->message(), "context deadline exceeded");
  EXPECT_TRUE(ctx.Err()->Is(ErrorKind::DeadlineExceeded));
}

TEST(Context, ChildKeepsEarlierParentDeadline) {
  auto [parent, c1] = Context::Background().WithTimeout(50ms);
  auto [child, c2] = parent.WithTimeout(1h);
  // The child asked for an hour but reports the parent's 50 ms, the earlier of the two.
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  EXPECT_TRUE(child.WaitFor(testsupport::kWaitLimit));
  EXPECT_TRUE(child.Err()->Is(ErrorKind::DeadlineExceeded));
}

TEST(Context, ExpiredDeadlineIsDoneAtOnceAndRegistrationRunsImmediately) {
  auto [ctx, cancel] = Context::Background().WithDeadline(Context::Clock::now() - 1s);
  EXPECT_TRUE(ctx.Done());
  // A plain bool is enough, as the callback runs on this thread before OnDone returns.
  bool ran = false;
  auto reg = ctx.OnDone([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Context, DroppedRegistrationDoesNotFire) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  bool ran = false;
  {
    // Destroyed at the closing brace, before cancel(), which removes the callback.
    auto reg = ctx.OnDone([&] { ran = true; });
  }
  cancel();
  EXPECT_FALSE(ran);
}

TEST(Context, ValuesAreInheritedAndShadowed) {
  // The key is identified by its address, not its value; static keeps that address valid and
  // unique.
  static const int key = 0;
  auto a = Context::Background().WithValue(&key, std::make_shared<int>(1));
  auto [b, cancel] = a.WithCancel();
  auto c = b.WithValue(&key, std::make_shared<int>(2));
  ASSERT_NE(b.Value<int>(&key), nullptr);
  EXPECT_EQ(*b.Value<int>(&key), 1);
  EXPECT_EQ(*c.Value<int>(&key), 2);
  cancel();
  EXPECT_TRUE(c.Done());  // a value child shares its parent's cancellation
  // WithValue makes a new context and leaves the one it was called on unchanged; a missing key
  // gives null.
  EXPECT_EQ(Context::Background().Value<int>(&key), nullptr);
}

}  // namespace
}  // namespace base
