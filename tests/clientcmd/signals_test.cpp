#include "clientcmd/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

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
          if (!binding.context().WaitFor(10s)) _exit(2);  // the first signal cancels
          kill(getpid(), SIGINT);                         // a second one changes nothing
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
