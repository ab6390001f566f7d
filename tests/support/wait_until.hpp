// WaitUntil: the one way a test waits for what another thread or process makes true.
//
//   ASSERT_TRUE(testsupport::WaitUntil([&] { return pool.Threads() == 0; }));
//
// It polls the condition until it holds. The limit catches a hang, not slowness: it is far above
// what the slowest machine takes and below the test's own time limit, so a wait that never ends
// fails with the test's message instead of the runner's time-out.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::seconds kWaitLimit{120};

template <typename Cond>
bool WaitUntil(Cond&& cond, std::chrono::milliseconds limit = kWaitLimit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= until) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testsupport
