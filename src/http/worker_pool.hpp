// WorkerPool: runs blocking tasks (handlers) on threads that are started on demand up to a cap
// and end after being idle for a while, so a task that waits a minute never holds up others.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace http {

class WorkerPool {
 public:
  WorkerPool(size_t max_threads, std::chrono::milliseconds idle_timeout);
  // Waits for every queued and running task, then for the threads to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; a new thread is started when none is idle and the cap is not reached.
  void Submit(std::function<void()> task);

  size_t Threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace http
