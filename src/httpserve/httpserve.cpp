/*
 * Runs a server on a second thread while the calling thread sleeps until there is a reason to
 * stop, then takes everything down step by step. The two threads meet in a shared Mailbox: the
 * serving thread puts its one result there, and context callbacks only poke the condition variable
 * so that the sleeper checks its conditions again. The same teardown follows whatever ended the
 * wait, and the serving thread is joined before the collected errors are returned.
 */
#include "httpserve/httpserve.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httpserve {
namespace {

base::Error NotPositive() {
  return base::Error(base::ErrorKind::InvalidArgument, "ShutdownTimeout must be positive");
}

// Room for the one result of the serving task, so it never blocks on a frame that stopped
// waiting. Also the place where the frame waits for any reason to stop.
struct Mailbox {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<base::Status> result;

  void Put(base::Status s) {
    std::lock_guard lock(mu);
    result = std::move(s);
    cv.notify_all();
  }
  // Takes the mutex although it changes nothing: a waiter that has just found its condition false
  // holds the mutex until it sleeps, so the notification cannot fall between the check and the
  // sleep and get lost.
  void Poke() {
    std::lock_guard lock(mu);
    cv.notify_all();
  }
};

bool IsFiltered(const base::Status& s) {
  return !s && (http::IsServerClosed(s.error()) || http::IsNetClosed(s.error()));
}

}  // namespace

base::Status normalizeServeError(base::Status s) {
  if (IsFiltered(s)) return base::Ok();
  return s;
}

base::Status normalizeCloseError(base::Status s) {
  if (IsFiltered(s)) return base::Ok();
  return s;
}

base::Status closeAfterListenFailure(std::chrono::nanoseconds shutdown_timeout,
                                     std::optional<base::Context> /*stop_signal*/, Hook before_hook,
                                     Hook after_hook) {
  // Both hooks draw on one timeout: with 10 seconds, a before hook that takes 4 leaves 6 for the
  // after hook. A failed before hook does not keep the after hook from running.
  auto [deadline, cancel] = base::Context::Background().WithTimeout(shutdown_timeout);
  base::ErrorList errors;
  if (before_hook) errors.Add(before_hook(deadline));
  if (after_hook) errors.Add(after_hook(deadline));
  cancel();
  return errors.Result();
}

base::Status Run(const base::Context& ctx, http::Server& server,
                 std::chrono::nanoseconds shutdown_timeout,
                 std::optional<base::Context> stop_signal, Hook before_hook, Hook after_hook) {
  // Checked before listening, so a refused timeout opens no socket and runs no hook.
  if (shutdown_timeout.count() <= 0) return base::Fail(NotPositive());
  auto listener = http::Listener::Listen(ctx, server.Addr());
  if (!listener) {
    base::ErrorList errors;
    errors.Add(listener.error());
    errors.Add(closeAfterListenFailure(shutdown_timeout, std::move(stop_signal),
                                       std::move(before_hook), std::move(after_hook)));
    return errors.Result();
  }
  return RunListener(ctx, server, std::move(*listener), shutdown_timeout, std::move(stop_signal),
                     std::move(before_hook), std::move(after_hook));
}

base::Status RunListener(const base::Context& ctx, http::Server& server, http::Listener listener,
                         std::chrono::nanoseconds shutdown_timeout,
                         std::optional<base::Context> stop_signal, Hook before_hook,
                         Hook after_hook) {
  if (shutdown_timeout.count() < 1) {
    (void)listener.Close();
    return base::Fail(NotPositive());
  }

  auto box = std::make_shared<Mailbox>();
  std::thread serving(
      [&server, listener, box] { box->Put(normalizeServeError(server.Serve(listener))); });

  base::ErrorList errors;
  bool serving_ended = false;
  {
    // Registered before the mutex is taken, because a callback run at once would need it in Poke.
    // A context that was done earlier is still noticed, since the wait tests Done() itself before
    // sleeping.
    auto wake_run = ctx.OnDone([box] { box->Poke(); });
    base::Context::Registration wake_stop;
    if (stop_signal) wake_stop = stop_signal->OnDone([box] { box->Poke(); });
    std::unique_lock lock(box->mu);
    box->cv.wait(lock, [&] {
      return box->result.has_value() || ctx.Done() || (stop_signal && stop_signal->Done());
    });
    if (box->result) {
      errors.Add(*box->result);
      serving_ended = true;
    }
  }

  // One deadline, from a fresh root, shared by every step below.
  auto [deadline, cancel] = base::Context::Background().WithTimeout(shutdown_timeout);

  errors.Add(normalizeCloseError(listener.Close()));
  if (before_hook) errors.Add(normalizeCloseError(before_hook(deadline)));

  if (auto st = normalizeCloseError(server.Shutdown(deadline)); !st) {
    errors.Add(st);
    errors.Add(normalizeCloseError(server.Close()));
  }

  if (!serving_ended) {
    auto wake = deadline.OnDone([box] { box->Poke(); });
    std::unique_lock lock(box->mu);
    box->cv.wait(lock, [&] { return box->result.has_value() || deadline.Done(); });
    if (box->result) {
      errors.Add(*box->result);
    } else {
      // Released during Close so that the serving thread can store its result with Put in the
      // meantime.
      lock.unlock();
      errors.Add(base::Error(base::ErrorKind::DeadlineExceeded, "context deadline exceeded"));
      errors.Add(normalizeCloseError(server.Close()));
      lock.lock();
      // This wait has no time limit: the thread must end before the join below, and it is the hard
      // close that is to make Serve return.
      box->cv.wait(lock, [&] { return box->result.has_value(); });
      errors.Add(*box->result);
    }
  }

  if (after_hook) errors.Add(normalizeCloseError(after_hook(deadline)));
  cancel();
  // Each path to here has already seen the result, so the thread has at most the end of Put left
  // to run.
  serving.join();
  return errors.Result();
}

}  // namespace httpserve
