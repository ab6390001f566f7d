// The timing wheel driven by a manual ticker: the firing grid, skip while running, a full queue,
// the jobs' context and closing.
#include "timingwheel/wheel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <semaphore>

namespace timingwheel {
namespace {

using namespace std::chrono_literals;

struct Fixture {
  explicit Fixture(size_t slots = 60, size_t workers = 1, size_t queue = 4) {
    Options o;
    o.tick = 60s;
    o.slots = slots;
    o.workers = workers;
    o.queue = queue;
    o.ticker = ticker;
    wheel = std::move(Wheel::New(o).value());
    EXPECT_TRUE(wheel->Start(base::Context::Background()));
  }
  // Ticks n times, waiting after each tick until the jobs it queued have run.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(ticker->Tick());
      ASSERT_TRUE(wheel->WaitIdle(base::Context::Background()));
    }
  }
  std::shared_ptr<ManualTicker> ticker = std::make_shared<ManualTicker>();
  std::unique_ptr<Wheel> wheel;
};

TEST(WheelTest, RepeatsOnItsGridFromOnePeriodAfterAdding) {
  struct Case {
    std::chrono::seconds period;
    size_t slots;
    int ticks;
    std::vector<int> fired_at;  // tick numbers, from 1
  } cases[] = {
      {60s, 60, 4, {1, 2, 3, 4}},     {120s, 60, 6, {2, 4, 6}},
      {90s, 60, 6, {2, 4, 6}},         // rounded up to whole ticks
      {60s * 60, 60, 121, {60, 120}},  // a full turn
      {60s * 61, 60, 123, {61, 122}},  // more than a turn
      {60s * 5, 4, 15, {5, 10, 15}},   // more than a turn of a small wheel
  };
  for (const Case& c : cases) {
    Fixture f(c.slots);
    int now = 0;
    std::vector<int> fired;
    ASSERT_TRUE(f.wheel->Every("job", c.period, [&](const base::Context&, std::string_view key) {
      EXPECT_EQ(key, "job");
      fired.push_back(now);
      return base::Ok();
    }));
    for (now = 1; now <= c.ticks; ++now) f.Ticks(1);
    EXPECT_EQ(fired, c.fired_at) << "period " << c.period.count() << "s, " << c.slots << " slots";
  }
}

TEST(WheelTest, AFiringWhileTheJobRunsIsSkippedAndTheGridKept) {
  Fixture f;
  std::binary_semaphore release(0);
  std::atomic<int> runs{0};
  ASSERT_TRUE(f.wheel->Every("scan", 60s, [&](const base::Context&, std::string_view) {
    if (++runs == 1) release.acquire();
    return base::Ok();
  }));
  ASSERT_TRUE(f.ticker->Tick());  // first run starts and blocks
  ASSERT_TRUE(f.ticker->Tick());  // skipped: still running
  ASSERT_TRUE(f.ticker->Tick());  // skipped
  EXPECT_EQ(f.wheel->stats().skipped, 2u);
  release.release();
  ASSERT_TRUE(f.wheel->WaitIdle(base::Context::Background()));
  f.Ticks(1);  // the next grid point runs again
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(f.wheel->stats().queued, 2u);
}

TEST(WheelTest, AFullQueueDropsTheFiring) {
  Fixture f(60, 1, 2);
  std::atomic<int> runs{0};
  for (std::string key : {"a", "b", "c", "d"}) {
    ASSERT_TRUE(f.wheel->Every(key, 60s, [&](const base::Context&, std::string_view) {
      ++runs;
      return base::Ok();
    }));
  }
  // One tick fires all four before the worker takes any: two fill the queue, two are dropped.
  f.Ticks(1);
  Stats s = f.wheel->stats();
  EXPECT_EQ(s.queued, 2u);
  EXPECT_EQ(s.dropped, 2u);
  EXPECT_EQ(runs.load(), 2);
}

TEST(WheelTest, JobsGetAContextThatCloseCancels) {
  Fixture f;
  std::latch started(1);
  std::atomic<bool> saw_cancel{false};
  ASSERT_TRUE(f.wheel->Every("scan", 60s, [&](const base::Context& ctx, std::string_view) {
    started.count_down();
    ctx.Wait();  // returns only once Close cancels the context
    saw_cancel = ctx.Err().has_value();
    return ctx.Check();
  }));
  ASSERT_TRUE(f.ticker->Tick());
  started.wait();
  ASSERT_TRUE(f.wheel->Close());  // waits for the running job
  EXPECT_TRUE(saw_cancel.load());
  EXPECT_EQ(f.wheel->stats().failed, 1u);
  EXPECT_TRUE(f.wheel->Close());  // again: nothing more
  EXPECT_FALSE(f.ticker->Tick());
}

TEST(WheelTest, ParentCancellationReachesTheJobs) {
  Options o;
  auto ticker = std::make_shared<ManualTicker>();
  o.ticker = ticker;
  auto wheel = std::move(Wheel::New(o).value());
  auto [parent, cancel] = base::Context::Background().WithCancel();
  ASSERT_TRUE(wheel->Start(parent));
  std::atomic<bool> done{false};
  ASSERT_TRUE(wheel->Every("scan", 60s, [&](const base::Context& ctx, std::string_view) {
    done = ctx.Done();
    return base::Ok();
  }));
  cancel();
  ASSERT_TRUE(ticker->Tick());
  ASSERT_TRUE(wheel->WaitIdle(base::Context::Background()));
  EXPECT_TRUE(done.load());
}

TEST(WheelTest, RefusedSettingsAndJobs) {
  for (Options o :
       {Options{.tick = 0s}, Options{.slots = 0}, Options{.workers = 0}, Options{.queue = 0}}) {
    EXPECT_FALSE(Wheel::New(o));
  }
  Fixture f;
  auto job = [](const base::Context&, std::string_view) { return base::Ok(); };
  EXPECT_FALSE(f.wheel->Every("", 60s, job));
  EXPECT_FALSE(f.wheel->Every("k", 0s, job));
  EXPECT_TRUE(f.wheel->Every("k", 60s, job));
  EXPECT_FALSE(f.wheel->Every("k", 60s, job));
  EXPECT_FALSE(f.wheel->Start(base::Context::Background()));
  ASSERT_TRUE(f.wheel->Close());
  EXPECT_FALSE(f.wheel->Every("late", 60s, job));
  EXPECT_FALSE(f.wheel->Start(base::Context::Background()));
}

TEST(IntervalTickerTest, StopEndsTheWait) {
  auto ticker = IntervalTicker(1h);
  std::stop_source stop;
  std::thread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(ticker->WaitTick(stop.get_token()));
  stopper.join();
}

TEST(IntervalTickerTest, TicksAfterTheInterval) {
  auto ticker = IntervalTicker(1ms);
  std::stop_source stop;
  EXPECT_TRUE(ticker->WaitTick(stop.get_token()));
  EXPECT_TRUE(ticker->WaitTick(stop.get_token()));
}

}  // namespace
}  // namespace timingwheel
