// KeyedSlots: at most a given number of holders per key (for example open streams per user).
// Nobody waits: a key that has all its slots taken refuses the next one at once.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace base {

class KeyedSlots {
 public:
  // Held until destroyed.
  class Slot {
   public:
    Slot(Slot&& o) noexcept : owner_(o.owner_), key_(std::move(o.key_)) { o.owner_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_) owner_->Release(key_);
    }

   private:
    friend class KeyedSlots;
    Slot(KeyedSlots* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    KeyedSlots* owner_;
    std::string key_;
  };

  // A slot of the key while fewer than `limit` are held; none otherwise.
  [[nodiscard]] std::optional<Slot> TryAcquire(const std::string& key, size_t limit) {
    std::lock_guard lock(mu_);
    size_t& held = held_[key];
    if (held >= limit) {
      if (held == 0) held_.erase(key);
      return std::nullopt;
    }
    ++held;
    return Slot(this, key);
  }

 private:
  void Release(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = held_.find(key);
    if (--it->second == 0) held_.erase(it);
  }

  std::mutex mu_;
  std::map<std::string, size_t> held_;  // keys with at least one slot held
};

}  // namespace base
