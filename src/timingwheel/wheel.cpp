/*
 * Runs keyed jobs repeatedly: one loop thread advances a cursor over slots of entries and queues
 * the jobs that fall due, and worker threads take them from the queue and run them. Jobs may be
 * added before or after Start, but nothing fires until it is called. One mutex guards the slots,
 * jobs, queue and counters, and is released while a job runs. Close joins the loop and the
 * workers, so a job must not call it.
 */
#include "timingwheel/wheel.hpp"

namespace timingwheel {

base::Result<std::unique_ptr<Wheel>> Wheel::New(Options options) {
  if (options.tick.count() <= 0) {
    return base::Fail(base::ErrorKind::InvalidArgument, "timing wheel: tick must be positive");
  }
  if (options.slots == 0 || options.workers == 0 || options.queue == 0) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "timing wheel: slots, workers and queue must be positive");
  }
  if (!options.ticker) options.ticker = IntervalTicker(options.tick);
  return std::unique_ptr<Wheel>(new Wheel(std::move(options)));
}

Wheel::Wheel(Options options) : options_(std::move(options)), slots_(options_.slots) {}

Wheel::~Wheel() {
  (void)Close();
}

base::Status Wheel::Start(const base::Context& parent) {
  std::lock_guard lock(mu_);
  if (closing_) return base::Fail(base::ErrorKind::Closed, "timing wheel: closed");
  if (started_) return base::Fail(base::ErrorKind::InvalidArgument, "timing wheel: started twice");
  started_ = true;
  auto [ctx, cancel] = parent.WithCancel();
  ctx_ = ctx;
  cancel_ = cancel;
  for (size_t i = 0; i < options_.workers; ++i) workers_.emplace_back([this] { Work(); });
  loop_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
  return base::Ok();
}

base::Status Wheel::Every(std::string key, std::chrono::nanoseconds period, Job job) {
  if (key.empty()) return base::Fail(base::ErrorKind::InvalidArgument, "timing wheel: empty key");
  if (period.count() <= 0) {
    return base::Fail(base::ErrorKind::InvalidArgument, "timing wheel: period must be positive");
  }
  std::lock_guard lock(mu_);
  if (closing_) return base::Fail(base::ErrorKind::Closed, "timing wheel: closed");
  if (jobs_.contains(key)) {
    return base::Fail(base::ErrorKind::InvalidArgument, "timing wheel: key " + key + " exists");
  }
  // Rounds up: with a 60 s tick, a 90 s period becomes 2 ticks.
  uint64_t ticks =
      static_cast<uint64_t>((period.count() + options_.tick.count() - 1) / options_.tick.count());
  JobInfo& info = jobs_[key];
  info.period_ticks = ticks;
  info.job = std::move(job);
  Place(key, ticks);
  return base::Ok();
}

// Needs ticks of at least 1. With 60 slots, 61 ticks land one slot ahead with rounds 1: the first
// visit only lowers the count, the second fires. Subtracting 1 gives exactly 60 ticks rounds 0,
// since the current slot is next visited after a full turn.
void Wheel::Place(const std::string& key, uint64_t ticks) {
  size_t n = slots_.size();
  slots_[(cursor_ + ticks) % n].push_back(Entry{key, (ticks - 1) / n});
}

void Wheel::Fire(const std::string& key) {
  JobInfo& info = jobs_.at(key);
  if (info.state != JobState::kIdle) {
    ++stats_.skipped;
  } else if (queue_.size() >= options_.queue) {
    ++stats_.dropped;
  } else {
    info.state = JobState::kQueued;
    queue_.push_back(key);
    ++stats_.queued;
    // Idle waiters share cv_ with the workers, so waking a single thread could miss every worker.
    cv_.notify_all();
  }
}

void Wheel::Loop(std::stop_token stop) {
  while (options_.ticker->WaitTick(stop)) {
    std::lock_guard lock(mu_);
    if (closing_) return;
    cursor_ = (cursor_ + 1) % slots_.size();
    // Due entries leave the slot before any is placed again, because a period that is a multiple
    // of the slot count puts its entry back into this same slot.
    std::vector<Entry> due;
    std::vector<Entry>& slot = slots_[cursor_];
    for (size_t i = 0; i < slot.size();) {
      if (slot[i].rounds > 0) {
        --slot[i].rounds;
        ++i;
      } else {
        due.push_back(std::move(slot[i]));
        // The last entry fills the gap, so i stays put to examine it next.
        slot[i] = std::move(slot.back());
        slot.pop_back();
      }
    }
    for (const Entry& e : due) {
      Fire(e.key);
      Place(e.key, jobs_.at(e.key).period_ticks);
    }
  }
}

void Wheel::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (closing_) return;
    std::string key = std::move(queue_.front());
    queue_.pop_front();
    JobInfo& info = jobs_.at(key);
    info.state = JobState::kRunning;
    ++running_;
    Job job = info.job;
    base::Context ctx = *ctx_;
    lock.unlock();
    base::Status st = job(ctx, key);
    lock.lock();
    if (!st) ++stats_.failed;
    jobs_.at(key).state = JobState::kIdle;
    --running_;
    cv_.notify_all();
  }
}

base::Status Wheel::Close() {
  // A second concurrent caller waits here until the first has joined the threads.
  std::lock_guard close_lock(close_mu_);
  if (closed_) return base::Ok();
  closed_ = true;
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    for (const std::string& key : queue_) jobs_.at(key).state = JobState::kIdle;
    queue_.clear();
    cv_.notify_all();
  }
  if (cancel_) cancel_();
  if (loop_.joinable()) {
    loop_.request_stop();
    loop_.join();
  }
  // Workers finish the job they run, then see closing_.
  for (std::jthread& w : workers_) {
    if (w.joinable()) w.join();
  }
  std::lock_guard lock(mu_);
  cv_.notify_all();
  return base::Ok();
}

bool Wheel::WaitIdle(const base::Context& ctx) {
  // Taking mu_ keeps the notification from falling between the waiter's check of the context and
  // its sleep.
  auto wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return (queue_.empty() && running_ == 0) || ctx.Done(); });
  // Checked again because the wait also ends with the context; an idle wheel still gives true
  // then.
  return queue_.empty() && running_ == 0;
}

Stats Wheel::stats() const {
  std::lock_guard lock(mu_);
  return stats_;
}

}  // namespace timingwheel
