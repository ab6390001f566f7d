// KeyedMutex: one mutual exclusion per key (for example per record id), made when first asked
// for and dropped when nobody holds or waits for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace base {

class KeyedMutex {
 public:
  // Held until destroyed.
  class Lock {
   public:
    Lock(Lock&& o) noexcept : owner_(o.owner_), key_(o.key_) { o.owner_ = nullptr; }
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_) owner_->Unlock(key_);
    }

   private:
    friend class KeyedMutex;
    Lock(KeyedMutex* owner, int64_t key) : owner_(owner), key_(key) {}
    KeyedMutex* owner_;
    int64_t key_;
  };

  // Waits until no other holder of the key is left, then holds it.
  [[nodiscard]] Lock Acquire(int64_t key) {
    std::unique_lock lock(mu_);
    Entry& e = entries_[key];
    ++e.users;
    cv_.wait(lock, [&] { return !e.held; });
    e.held = true;
    return Lock(this, key);
  }

 private:
  struct Entry {
    bool held = false;
    int users = 0;  // holders and waiters
  };
  void Unlock(int64_t key) {
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(key);
      it->second.held = false;
      if (--it->second.users == 0) entries_.erase(it);
    }
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int64_t, Entry> entries_;  // std::map: references stay valid while others change
};

}  // namespace base
