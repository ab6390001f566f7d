#include "clientserver/assets/asset_lock.hpp"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace clientserver {

struct clientAssetLock::State : std::enable_shared_from_this<clientAssetLock::State> {
  // Held only for the few steps in memory below, never across a database statement.
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;
  std::thread::id holder;
  std::unordered_map<int64_t, int> pins;  // image id -> saves that pin it
  // Images a clean-up skipped while pinned: pinned still, or released since (then in `released`).
  std::unordered_set<int64_t> skipped;
  std::unordered_set<int64_t> released;

  bool Pinned(int64_t id) const { return pins.contains(id); }
  void Unpin(int64_t id) {
    auto it = pins.find(id);
    if (it == pins.end()) return;
    if (--it->second > 0) return;
    pins.erase(it);
    if (skipped.erase(id) > 0) released.insert(id);
  }
};

clientAssetLock::clientAssetLock() : state_(std::make_shared<State>()) {}
clientAssetLock::~clientAssetLock() = default;

base::Result<clientAssetSection> clientAssetLock::Enter(const base::Context& ctx) {
  State& st = *state_;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(st.mu);
  if (st.held && st.holder == self) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "image section entered on a task that holds it already");
  }
  if (!st.held) {
    st.held = true;
    st.holder = self;
    return clientAssetSection(state_);
  }
  lock.unlock();
  // Wakes the waiter when the context ends; takes the mutex so that the wake-up is not lost
  // between the waiter's test and its wait.
  auto registration = ctx.OnDone([weak = state_->weak_from_this()] {
    if (auto self = weak.lock()) {
      std::lock_guard l(self->mu);
      self->cv.notify_all();
    }
  });
  lock.lock();
  st.cv.wait(lock, [&] { return !st.held || ctx.Done(); });
  // Taken under the lock that saw it free: another waiter woken with this one cannot take it in
  // between. The context is looked at only when the section is still held.
  const bool taken = !st.held;
  if (taken) {
    st.held = true;
    st.holder = self;
  }
  lock.unlock();
  registration.Reset();  // outside the mutex, which a running wake-up takes
  if (!taken) {
    return base::Fail(
        ctx.Err().value_or(base::Error(base::ErrorKind::Canceled, "context canceled")));
  }
  return clientAssetSection(state_);
}

bool clientAssetLock::HasReleasedSkips() const {
  std::lock_guard lock(state_->mu);
  return !state_->released.empty();
}

clientAssetPins::clientAssetPins(clientAssetLock& lock) : state_(lock.state_) {}

clientAssetPins::clientAssetPins(clientAssetPins&& o) noexcept
    : state_(std::move(o.state_)), ids_(std::move(o.ids_)) {
  o.ids_.clear();
}

void clientAssetPins::Release() {
  if (!state_ || ids_.empty()) return;
  {
    std::lock_guard lock(state_->mu);
    for (int64_t id : ids_) state_->Unpin(id);
  }
  ids_.clear();
}

clientAssetSection::clientAssetSection(clientAssetSection&& o) noexcept
    : state_(std::move(o.state_)) {}

clientAssetSection::~clientAssetSection() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->held = false;
  state_->holder = {};
  state_->cv.notify_all();
}

void clientAssetSection::Pin(clientAssetPins& pins, std::span<const int64_t> ids) {
  std::lock_guard lock(state_->mu);
  for (int64_t id : ids) {
    if (id > 0 && pins.ids_.insert(id).second) ++state_->pins[id];
  }
}

std::vector<int64_t> clientAssetSection::Deletable(std::span<const int64_t> ids) {
  std::vector<int64_t> out;
  std::set<int64_t> seen;
  std::lock_guard lock(state_->mu);
  auto consider = [&](int64_t id) {
    if (id <= 0 || !seen.insert(id).second) return;
    if (state_->Pinned(id)) {
      state_->skipped.insert(id);
    } else {
      out.push_back(id);
    }
  };
  for (int64_t id : ids) consider(id);
  for (int64_t id : state_->released) consider(id);
  state_->released.clear();
  return out;
}

std::vector<int64_t> clientAssetSection::PinnedForSweep() {
  std::lock_guard lock(state_->mu);
  std::vector<int64_t> pinned;
  pinned.reserve(state_->pins.size());
  for (const auto& [id, count] : state_->pins) pinned.push_back(id);
  state_->released.clear();  // the sweep deletes them if no link names them
  return pinned;
}

base::Result<clientAssetSection> enterClientAssetSection(Server& s, const base::Context& ctx) {
  return s.assetLock->Enter(ctx);
}

clientAssetPins newClientAssetPins(Server& s) {
  return clientAssetPins(*s.assetLock);
}

}  // namespace clientserver
