#include "clientserver/assets/asset_lock.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace clientserver {

struct clientAssetLock::State : std::enable_shared_from_this<clientAssetLock::State> {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::thread::id> users;  // one entry per held use
  bool cleaning = false;
  int waiting_cleanups = 0;

  bool HeldBy(std::thread::id t) const {
    return std::find(users.begin(), users.end(), t) != users.end();
  }
  // Waits under the lock until ready() or the context ends; false when the context ended.
  template <class Ready>
  bool Wait(std::unique_lock<std::mutex>& lock, const base::Context& ctx, Ready ready) {
    if (ready()) return true;
    lock.unlock();
    // Wakes the waiter when the context ends; takes the mutex so that the wake-up is not lost
    // between the waiter's test and its wait.
    auto registration = ctx.OnDone([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        std::lock_guard l(self->mu);
        self->cv.notify_all();
      }
    });
    lock.lock();
    cv.wait(lock, [&] { return ready() || ctx.Done(); });
    bool ok = ready();
    lock.unlock();
    registration.Reset();
    lock.lock();
    return ok;
  }
};

clientAssetLock::clientAssetLock() : state_(std::make_shared<State>()) {}
clientAssetLock::~clientAssetLock() = default;

clientAssetUse::clientAssetUse(clientAssetUse&& o) noexcept
    : state_(std::move(o.state_)), holder_(o.holder_) {}

clientAssetUse& clientAssetUse::operator=(clientAssetUse&& o) noexcept {
  if (this != &o) {
    Release();
    state_ = std::move(o.state_);
    holder_ = o.holder_;
  }
  return *this;
}

void clientAssetUse::Release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    auto& users = state_->users;
    if (auto it = std::find(users.begin(), users.end(), holder_); it != users.end()) {
      users.erase(it);
    }
    if (users.empty()) state_->cv.notify_all();
  }
  state_.reset();
}

clientAssetCleanup::clientAssetCleanup(clientAssetCleanup&& o) noexcept
    : state_(std::move(o.state_)) {}

clientAssetCleanup::~clientAssetCleanup() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->cleaning = false;
  state_->cv.notify_all();
}

base::Result<clientAssetUse> clientAssetLock::Use(const base::Context& ctx) {
  const std::shared_ptr<State>& state = state_;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(state->mu);
  bool again = state->HeldBy(self);
  if (!again &&
      !state->Wait(lock, ctx, [&] { return !state->cleaning && state->waiting_cleanups == 0; })) {
    return base::Fail(*ctx.Err());
  }
  state->users.push_back(self);
  clientAssetUse use;
  use.state_ = state;
  use.holder_ = self;
  return use;
}

base::Result<clientAssetCleanup> clientAssetLock::Cleanup(const base::Context& ctx) {
  const std::shared_ptr<State>& state = state_;
  std::unique_lock lock(state->mu);
  if (state->HeldBy(std::this_thread::get_id())) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "image clean-up on a task that holds an image use");
  }
  ++state->waiting_cleanups;
  bool ok = state->Wait(lock, ctx, [&] { return !state->cleaning && state->users.empty(); });
  --state->waiting_cleanups;
  if (!ok) {
    state->cv.notify_all();  // uses that waited behind this clean-up may go on
    return base::Fail(*ctx.Err());
  }
  state->cleaning = true;
  return clientAssetCleanup(state);
}

bool clientAssetLock::HeldByThisThread() const {
  std::lock_guard lock(state_->mu);
  return state_->HeldBy(std::this_thread::get_id());
}

base::Result<clientAssetUse> useClientAssets(Server& s, const base::Context& ctx) {
  return s.assetLock->Use(ctx);
}

base::Result<clientAssetCleanup> lockClientAssetCleanup(Server& s, const base::Context& ctx) {
  return s.assetLock->Cleanup(ctx);
}

bool holdsClientAssetUse(const Server& s) {
  return s.assetLock->HeldByThisThread();
}

}  // namespace clientserver
