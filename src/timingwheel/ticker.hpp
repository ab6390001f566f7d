// What drives a timing wheel: one tick each time WaitTick returns true. IntervalTicker ticks on
// the steady clock; ManualTicker ticks when a test says so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

namespace timingwheel {

class Ticker {
 public:
  virtual ~Ticker() = default;
  // Blocks until the next tick; false when `stop` was requested first.
  virtual bool WaitTick(std::stop_token stop) = 0;
};

// Ticks every `interval` on the steady clock, on a fixed grid from the first call: a late wake-up
// does not shift later ticks, and missed ticks are not made up.
std::unique_ptr<Ticker> IntervalTicker(std::chrono::nanoseconds interval);

// Ticks on demand. Tick() hands the wheel one tick and returns once the wheel has dealt with it
// (its due jobs queued, skipped or dropped) and waits for the next one, so that a test can tick
// and then look at what the tick did.
class ManualTicker : public Ticker {
 public:
  bool WaitTick(std::stop_token stop) override;
  // False when the wheel stopped instead of taking the tick.
  bool Tick();
  // Ends every wait (the wheel's and Tick's); later ticks return false at once.
  void Stop();

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  uint64_t issued_ = 0;
  uint64_t taken_ = 0;
  bool waiting_ = false;
  bool stopped_ = false;
};

}  // namespace timingwheel
