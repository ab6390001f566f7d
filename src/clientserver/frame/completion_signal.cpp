/*
 * Blocks threads until an event fires or their own context ends.
 */
#include "clientserver/frame/completion_signal.hpp"

namespace clientserver {

void CompletionSignal::Fire() {
  {
    std::lock_guard lock(mu_);
    fired_ = true;
  }
  cv_.notify_all();
}

bool CompletionSignal::Wait(const base::Context& ctx) {
  auto reg = ctx.OnDone([this] {
    // Without the lock, this notify could fall between a waiter's check of ctx.Done() and its
    // sleep, and be lost.
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return fired_ || ctx.Done(); });
  return fired_;
}

}  // namespace clientserver
