// WorkerPool: runs blocking tasks (handlers) on threads that are started on demand up to a cap
// and end after being idle for a while, so a task that waits a minute never holds up others
// while idle capacity is given back. Tasks submitted under a key (a user) take at most that key's
// share of the threads; the key's further tasks wait for a place without holding one, so one key
// cannot fill the pool. The pool owns its threads: each is joined, by the pool, when it ends on
// its own or when the pool is destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace http {

// The share of one key in a WorkerPool.
struct WorkerShare {
  size_t running = 8;   // tasks of one key running at once (at least 1)
  size_t waiting = 16;  // further tasks of the key waiting, in order, for one of them to end
};

class WorkerPool {
 public:
  WorkerPool(size_t max_threads, std::chrono::milliseconds idle_timeout, WorkerShare share = {});
  // Runs every queued task, then stops and joins every thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; a new thread is started when none is idle and the cap is not reached.
  void Submit(std::function<void()> task);
  // Runs the task only when a thread is free for it (idle, or a new one under the cap); false,
  // with the task dropped, when every thread is busy.
  bool TrySubmit(std::function<void()> task);
  // Queues the task as one of the key's share: it runs at once (as Submit) while fewer than
  // share.running of the key run; otherwise it waits, holding no thread, until one of them ends.
  // False, with the task dropped, when share.waiting of the key wait already.
  bool SubmitShared(std::string_view key, std::function<void()> task);

  size_t Threads() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Hands memory that freed allocations left behind back to the system; called when the service
// has gone quiet.
void ReleaseFreeMemory();

}  // namespace http
