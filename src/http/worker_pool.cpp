#include "http/worker_pool.hpp"

#include <malloc.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace http {
namespace {

// A pool with nothing to do for this long gives freed memory back.
constexpr auto kQuietTime = std::chrono::seconds(1);

}  // namespace

struct WorkerPool::State {
  std::mutex mu;
  std::condition_variable_any work_cv;  // tasks queued
  std::deque<std::function<void()>> queue;
  size_t max_threads = 1;
  std::chrono::milliseconds idle_timeout{0};
  size_t idle = 0;
  size_t busy = 0;
  bool worked = false;  // a task ran since memory was last released
  std::list<std::jthread> threads;
  std::list<std::jthread> ended;  // ended on their own, not yet joined
  bool stopping = false;          // the pool is being destroyed: its threads drain the queue

  // The tasks of one key: those running (queued included) and those waiting for a place.
  struct Share {
    size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };
  WorkerShare share;
  std::map<std::string, Share, std::less<>> shares;  // keys with a task running or waiting

  void Start();
  void Loop(std::stop_token stop, std::list<std::jthread>::iterator self);
  // Queues the task; a thread is started for it when none is idle and the cap allows.
  void Enqueue(std::function<void()> task);
  // The task as it runs for its key: when it ends, its place goes to the key's next waiting one.
  std::function<void()> InShare(std::string key, std::function<void()> task);
  void ShareEnded(const std::string& key);
};

void WorkerPool::State::Start() {
  threads.emplace_back();
  auto self = std::prev(threads.end());
  *self = std::jthread([this, self](std::stop_token stop) { Loop(stop, self); });
}

void WorkerPool::State::Loop(std::stop_token stop, std::list<std::jthread>::iterator self) {
  std::unique_lock lock(mu);
  for (;;) {
    if (!queue.empty()) {
      auto task = std::move(queue.front());
      queue.pop_front();
      ++busy;
      lock.unlock();
      task();
      task = nullptr;  // release captures before taking the lock again
      lock.lock();
      --busy;
      worked = true;
      continue;
    }
    if (stop.stop_requested()) return;  // the pool joins every thread it still lists
    ++idle;
    auto has_work = [&] { return !queue.empty(); };
    bool woke = false;
    if (worked && busy == 0) {
      // First a short wait: when it passes quietly, the freed memory goes back.
      woke = work_cv.wait_for(lock, stop, kQuietTime, has_work);
      if (!woke && !stop.stop_requested() && worked && busy == 0) {
        worked = false;
        lock.unlock();
        ReleaseFreeMemory();
        lock.lock();
        woke = has_work();
      }
    }
    if (!woke) woke = work_cv.wait_for(lock, stop, idle_timeout, has_work);
    --idle;
    if (!woke && !stop.stop_requested()) {
      // Idle for too long: end. The thread that ended before is joined here, this one by the
      // next to end or by the pool's destructor, so no I/O thread ever waits for a join.
      std::list<std::jthread> before;
      before.splice(before.end(), ended);
      ended.splice(ended.end(), threads, self);
      lock.unlock();
      return;  // `before` joins on the way out
    }
  }
}

void WorkerPool::State::Enqueue(std::function<void()> task) {
  queue.push_back(std::move(task));
  // Every idle thread may already have been woken for an earlier task: only count those left.
  // While the pool is destroyed no thread is started: the one that queues (a task that ended,
  // giving its place on) drains the queue with the others.
  if (idle >= queue.size() || threads.size() >= max_threads || stopping) {
    work_cv.notify_one();
    return;
  }
  Start();
}

std::function<void()> WorkerPool::State::InShare(std::string key, std::function<void()> task) {
  return [this, key = std::move(key), task = std::move(task)]() mutable {
    task();
    task = nullptr;
    ShareEnded(key);
  };
}

void WorkerPool::State::ShareEnded(const std::string& key) {
  std::lock_guard lock(mu);
  auto it = shares.find(key);
  Share& s = it->second;
  if (!s.waiting.empty()) {
    std::function<void()> next = std::move(s.waiting.front());
    s.waiting.pop_front();
    Enqueue(InShare(key, std::move(next)));  // the place passes on; running stays the same
    return;
  }
  if (--s.running == 0) shares.erase(it);
}

WorkerPool::WorkerPool(size_t max_threads, std::chrono::milliseconds idle_timeout,
                       WorkerShare share)
    : state_(std::make_unique<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->idle_timeout = idle_timeout;
  state_->share = share;
  if (state_->share.running == 0) state_->share.running = 1;
}

WorkerPool::~WorkerPool() {
  std::list<std::jthread> all;
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    for (auto& t : state_->threads) t.request_stop();
    all.splice(all.end(), state_->threads);
    all.splice(all.end(), state_->ended);
  }
  // Each jthread's destructor joins it; queued tasks run first.
}

void WorkerPool::Submit(std::function<void()> task) {
  std::lock_guard lock(state_->mu);
  state_->Enqueue(std::move(task));
}

bool WorkerPool::SubmitShared(std::string_view key, std::function<void()> task) {
  std::lock_guard lock(state_->mu);
  State::Share& s = state_->shares.try_emplace(std::string(key)).first->second;
  if (s.running < state_->share.running) {
    ++s.running;
    state_->Enqueue(state_->InShare(std::string(key), std::move(task)));
    return true;
  }
  // Taken places mean running > 0: the key's entry stays.
  if (s.waiting.size() >= state_->share.waiting) return false;
  s.waiting.push_back(std::move(task));
  return true;
}

bool WorkerPool::TrySubmit(std::function<void()> task) {
  std::lock_guard lock(state_->mu);
  if (state_->idle < state_->queue.size() + 1 && state_->threads.size() >= state_->max_threads) {
    return false;
  }
  state_->queue.push_back(std::move(task));
  if (state_->idle >= state_->queue.size()) {
    state_->work_cv.notify_one();
  } else {
    state_->Start();
  }
  return true;
}

size_t WorkerPool::Threads() const {
  std::lock_guard lock(state_->mu);
  return state_->threads.size();
}

void ReleaseFreeMemory() {
  malloc_trim(0);
}

}  // namespace http
