#include "clientcmd/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;

// Each case runs in a fresh child process (the threadsafe death-test style re-runs the binary),
// so no thread of another test can take the signals; the exit code tells what happened.
TEST(SignalBindingDeathTest, SignalsStayCaughtUntilTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          clientcmd::SignalBinding binding;
          kill(getpid(), SIGINT);
          // The first signal cancels; a second one changes nothing.
          if (!binding.context().WaitFor(testsupport::kWaitLimit)) _exit(2);
          kill(getpid(), SIGINT);
          kill(getpid(), SIGTERM);
        }
        // Released: a late signal, as during the process's own exit, is ignored.
        kill(getpid(), SIGINT);
        kill(getpid(), SIGTERM);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
