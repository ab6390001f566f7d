/*
 * Blocks the calling thread until a steady-clock deadline passes or another thread issues a tick.
 * The manual version lets two threads wait on each other over one mutex and condition variable,
 * comparing counts of issued and taken ticks.
 */
#include "timingwheel/ticker.hpp"

#include <optional>

namespace timingwheel {
namespace {

class Interval : public Ticker {
 public:
  explicit Interval(std::chrono::nanoseconds interval) : interval_(interval) {}

  bool WaitTick(std::stop_token stop) override {
    auto now = std::chrono::steady_clock::now();
    if (!next_) next_ = now + interval_;
    // Missed grid points are skipped: the next tick is the first one still ahead.
    while (*next_ + interval_ <= now) *next_ += interval_;
    std::unique_lock lock(mu_);
    // The predicate is constantly false, so a spurious wake-up cannot end the wait early; only the
    // deadline or a stop request does.
    bool stopped = cv_.wait_until(lock, stop, *next_, [] { return false; });
    (void)stopped;
    if (stop.stop_requested()) return false;
    *next_ += interval_;
    return true;
  }

 private:
  std::chrono::nanoseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> next_;
  std::mutex mu_;
  std::condition_variable_any cv_;
};

}  // namespace

std::unique_ptr<Ticker> IntervalTicker(std::chrono::nanoseconds interval) {
  return std::make_unique<Interval>(interval);
}

bool ManualTicker::WaitTick(std::stop_token stop) {
  std::unique_lock lock(mu_);
  waiting_ = true;
  cv_.notify_all();
  bool got = cv_.wait(lock, stop, [&] { return stopped_ || issued_ > taken_; });
  waiting_ = false;
  // A stop request also sets stopped_, which releases a thread blocked in Tick.
  if (!got || stopped_) {
    stopped_ = true;
    cv_.notify_all();
    return false;
  }
  ++taken_;
  return true;
}

bool ManualTicker::Tick() {
  std::unique_lock lock(mu_);
  if (stopped_) return false;
  uint64_t mine = ++issued_;
  cv_.notify_all();
  // Taking the tick is not enough: waiting_ turns true again only when the wheel re-enters
  // WaitTick, after handling it.
  cv_.wait(lock, [&] { return stopped_ || (taken_ >= mine && waiting_); });
  return taken_ >= mine && !stopped_;
}

void ManualTicker::Stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  cv_.notify_all();
}

}  // namespace timingwheel
