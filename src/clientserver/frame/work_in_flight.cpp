#include "clientserver/frame/work_in_flight.hpp"

namespace clientserver {

workInFlight::Token::~Token() {
  if (owner_) owner_->End();
}

workInFlight::Token workInFlight::Begin() {
  std::lock_guard lock(mu_);
  if (closed_) return Token();
  ++count_;
  return Token(this);
}

void workInFlight::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

void workInFlight::End() {
  // Notified under the lock: a waiter that sees the count reach 0 may destroy the owner as soon
  // as it has the lock, so nothing here may touch it after the unlock.
  std::lock_guard lock(mu_);
  --count_;
  cv_.notify_all();
}

size_t workInFlight::Count() {
  std::lock_guard lock(mu_);
  return count_;
}

bool workInFlight::WaitIdle(const base::Context& ctx) {
  auto wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return count_ == 0 || ctx.Done(); });
  return count_ == 0;
}

}  // namespace clientserver
