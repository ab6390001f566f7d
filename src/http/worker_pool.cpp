#include "http/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace http {

struct WorkerPool::State {
  std::mutex mu;
  std::condition_variable work_cv;  // tasks queued or stopping
  std::condition_variable done_cv;  // a thread ended
  std::deque<std::function<void()>> queue;
  size_t max_threads = 1;
  std::chrono::milliseconds idle_timeout{0};
  size_t threads = 0;
  size_t idle = 0;
  bool stopping = false;
};

namespace {

void WorkerLoop(std::shared_ptr<WorkerPool::State> s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    if (!s->queue.empty()) {
      auto task = std::move(s->queue.front());
      s->queue.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // release captures before taking the lock again
      lock.lock();
      continue;
    }
    if (s->stopping) break;
    ++s->idle;
    bool woke = s->work_cv.wait_for(lock, s->idle_timeout,
                                    [&] { return !s->queue.empty() || s->stopping; });
    --s->idle;
    if (!woke) break;  // idle for too long
  }
  --s->threads;
  s->done_cv.notify_all();
}

}  // namespace

WorkerPool::WorkerPool(size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->idle_timeout = idle_timeout;
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(state_->mu);
  state_->stopping = true;
  state_->work_cv.notify_all();
  state_->done_cv.wait(lock, [&] { return state_->threads == 0; });
}

void WorkerPool::Submit(std::function<void()> task) {
  std::lock_guard lock(state_->mu);
  state_->queue.push_back(std::move(task));
  // Every idle thread may already have been woken for an earlier task: only count those left.
  if (state_->idle >= state_->queue.size()) {
    state_->work_cv.notify_one();
    return;
  }
  if (state_->threads < state_->max_threads) {
    ++state_->threads;
    std::thread(WorkerLoop, state_).detach();
  } else {
    state_->work_cv.notify_one();
  }
}

size_t WorkerPool::Threads() const {
  std::lock_guard lock(state_->mu);
  return state_->threads;
}

}  // namespace http
