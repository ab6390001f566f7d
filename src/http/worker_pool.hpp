// WorkerPool: runs blocking tasks (handlers) on threads that are started on demand up to a cap
// and end after being idle for a while, so a task that waits a minute never holds up others
// while idle capacity is given back. The pool owns its threads: each is joined, by the pool,
// when it ends on its own or when the pool is destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace http {

class WorkerPool {
 public:
  WorkerPool(size_t max_threads, std::chrono::milliseconds idle_timeout);
  // Runs every queued task, then stops and joins every thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; a new thread is started when none is idle and the cap is not reached.
  void Submit(std::function<void()> task);
  // Runs the task only when a thread is free for it (idle, or a new one under the cap); false,
  // with the task dropped, when every thread is busy.
  bool TrySubmit(std::function<void()> task);

  size_t Threads() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Hands memory that freed allocations left behind back to the system; called when the service
// has gone quiet.
void ReleaseFreeMemory();

}  // namespace http
