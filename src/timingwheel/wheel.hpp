// A timing wheel that runs repeating keyed jobs on a small pool of workers.
//
// The wheel has `slots` slots and moves one slot per tick of its Ticker. A job repeats every
// `period` (rounded up to whole ticks); its first firing comes one period after it is added, and
// every later one on the same grid. A firing finds its job in one of three states:
//  - idle: the job is queued for the workers;
//  - still queued or running: the firing is skipped (a job never overlaps itself), and the next
//    one comes as planned;
//  - the worker queue is full: the firing is dropped.
// Jobs get the wheel's context (a child of the one given to Start, cancelled by Close) and their
// key; what they return goes nowhere but the counters.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "timingwheel/ticker.hpp"

namespace timingwheel {

using Job = std::function<base::Status(const base::Context& ctx, std::string_view key)>;

struct Options {
  std::chrono::nanoseconds tick{std::chrono::seconds(60)};
  size_t slots = 60;
  size_t workers = 1;
  size_t queue = 4;
  // Drives the wheel; none: an IntervalTicker of `tick`.
  std::shared_ptr<Ticker> ticker{};
};

// Counts of firings since the start.
struct Stats {
  uint64_t queued = 0;   // handed to the workers
  uint64_t skipped = 0;  // the job was still queued or running
  uint64_t dropped = 0;  // the worker queue was full
  uint64_t failed = 0;   // runs that returned an error
};

class Wheel {
 public:
  // Refuses a tick that is not positive, and no slots, workers or queue room.
  static base::Result<std::unique_ptr<Wheel>> New(Options options);
  // Closes the wheel if it is still open.
  ~Wheel();
  Wheel(const Wheel&) = delete;
  Wheel& operator=(const Wheel&) = delete;

  // Starts the loop and the workers under a child of `parent`. Once only; refused after Close.
  base::Status Start(const base::Context& parent);
  // Adds a repeating job. Refused for an empty or known key, a period that is not positive, or a
  // closed wheel.
  base::Status Every(std::string key, std::chrono::nanoseconds period, Job job);
  // Cancels the jobs' context, stops the loop, drops queued firings and waits for the running
  // jobs to return and the threads to end. Idempotent; reports no error.
  base::Status Close();

  // Blocks until no firing is queued or running, or the context ends (false then).
  bool WaitIdle(const base::Context& ctx);
  Stats stats() const;

 private:
  struct Entry {
    std::string key;
    uint64_t rounds = 0;
  };
  enum class JobState { kIdle, kQueued, kRunning };
  struct JobInfo {
    uint64_t period_ticks = 1;
    Job job;
    JobState state = JobState::kIdle;
  };

  explicit Wheel(Options options);
  void Loop(std::stop_token stop);
  void Work();
  void Place(const std::string& key, uint64_t ticks);  // under mu_
  void Fire(const std::string& key);                   // under mu_

  Options options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;  // workers and idle waiters
  std::vector<std::vector<Entry>> slots_;
  size_t cursor_ = 0;
  std::map<std::string, JobInfo, std::less<>> jobs_;
  std::deque<std::string> queue_;
  size_t running_ = 0;
  bool started_ = false;
  bool closing_ = false;
  Stats stats_;
  std::optional<base::Context> ctx_;
  base::Context::CancelFunc cancel_;
  std::mutex close_mu_;
  bool closed_ = false;
  std::jthread loop_;
  std::vector<std::jthread> workers_;
};

}  // namespace timingwheel
