#include "http/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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

// Two of key "a" run and two wait, holding no thread: the third thread of the pool still serves
// another key and a task of no key. The waiting ones start as the running ones end, and once all
// have ended the key has its whole share again.
TEST(WorkerPoolTest, AKeyTakesAtMostItsShareAndItsWaitingTasksHoldNoThread) {
  Gate first, second, other, plain;
  std::mutex mu;
  std::vector<int> started;
  int running = 0, most = 0;
  auto held = [&](Gate& gate, int n) {
    return [&, n] {
      {
        std::lock_guard lock(mu);
        started.push_back(n);
        most = std::max(most, ++running);
      }
      gate.Wait();
      std::lock_guard lock(mu);
      --running;
    };
  };
  auto started_now = [&] {
    std::lock_guard lock(mu);
    return started;
  };
  // Declared last: destroyed, with every task ended, before what the tasks use.
  http::WorkerPool pool(3, 10s, {.running = 2, .waiting = 2});

  for (int n = 0; n < 4; ++n) ASSERT_TRUE(pool.SubmitShared("a", held(first, n))) << n;
  EXPECT_FALSE(pool.SubmitShared("a", [] { ADD_FAILURE() << "a refused task ran"; }));
  ASSERT_TRUE(pool.SubmitShared("b", [&] { other.Open(); }));
  pool.Submit([&] { plain.Open(); });
  EXPECT_TRUE(other.Wait());
  EXPECT_TRUE(plain.Wait());
  ASSERT_TRUE(WaitUntil([&] { return started_now().size() == 2; }));
  auto firsts = started_now();
  EXPECT_EQ(std::set<int>(firsts.begin(), firsts.end()), (std::set<int>{0, 1}));

  first.Open();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return started.size() == 4 && running == 0;
  }));
  auto all = started_now();
  EXPECT_EQ(std::set<int>(all.begin() + 2, all.end()), (std::set<int>{2, 3}));
  EXPECT_EQ(most, 2);

  // Both places are free again: two more run side by side.
  for (int n = 4; n < 6; ++n) EXPECT_TRUE(pool.SubmitShared("a", held(second, n))) << n;
  EXPECT_TRUE(WaitUntil([&] { return started_now().size() == 6; }));
  second.Open();
}

}  // namespace
