#include "http/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/wait_until.hpp"
#include "test_client.hpp"

namespace {

using namespace std::chrono_literals;
using httptest::Gate;
using testsupport::WaitUntil;

TEST(WorkerPoolTest, TrySubmitRefusesAtTheCapAndAcceptsOnceAThreadIsFree) {
  http::WorkerPool pool(2, 10s);
  Gate gate;
  std::atomic<int> ran{0};
  auto blocked = [&] {
    gate.Wait();
    ++ran;
  };
  ASSERT_TRUE(pool.TrySubmit(blocked));
  ASSERT_TRUE(pool.TrySubmit(blocked));
  EXPECT_FALSE(pool.TrySubmit([&] { ran += 100; }));  // dropped, never run
  EXPECT_EQ(pool.Threads(), 2u);
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return ran.load() == 2; }));
  // Both threads are idle again: the pool takes tasks without starting more.
  ASSERT_TRUE(WaitUntil([&] { return pool.TrySubmit([&] { ++ran; }); }));
  ASSERT_TRUE(WaitUntil([&] { return ran.load() == 3; }));
  EXPECT_EQ(pool.Threads(), 2u);
}

TEST(WorkerPoolTest, IdleThreadsEndAndQueuedTasksRunBeforeTheEnd) {
  std::atomic<int> ran{0};
  {
    http::WorkerPool pool(4, 50ms);
    Gate gate;
    for (int i = 0; i < 4; ++i) pool.Submit([&] { gate.Wait(); });
    EXPECT_EQ(pool.Threads(), 4u);
    gate.Open();
    // Idle past the timeout: every thread ends.
    ASSERT_TRUE(WaitUntil([&] { return pool.Threads() == 0; }));
    // Threads come back with work, and queued tasks still run when the pool is destroyed.
    for (int i = 0; i < 200; ++i) pool.Submit([&] { ++ran; });
    EXPECT_LE(pool.Threads(), 4u);
  }
  EXPECT_EQ(ran.load(), 200);
}

}  // namespace
