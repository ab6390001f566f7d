// LruByBytes: values kept under keys within a bound of bytes; when a new value would pass the
// bound, the least recently used values go first. Not synchronised: its owner locks.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

namespace base {

template <class Key, class Value, class Hash = std::hash<Key>>
class LruByBytes {
 public:
  explicit LruByBytes(size_t max_bytes) : max_bytes_(max_bytes) {}

  // The value kept under the key, now the most recently used; null when none is.
  std::shared_ptr<const Value> Find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->value;
  }

  // Keeps the value at the cost given, unless the key is kept already or the value costs more
  // than a quarter of the bound (one value never pushes out most of the others).
  void Insert(const Key& key, std::shared_ptr<const Value> value, size_t cost) {
    if (cost > max_bytes_ / 4 || index_.contains(key)) return;
    lru_.push_front(Entry{key, std::move(value), cost});
    index_.emplace(key, lru_.begin());
    bytes_ += cost;
    while (bytes_ > max_bytes_) Erase(lru_.back().key);
  }

  void Erase(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    bytes_ -= it->second->cost;
    lru_.erase(it->second);
    index_.erase(it);
  }

  void Clear() {
    index_.clear();
    lru_.clear();
    bytes_ = 0;
  }

  // The cost of what is kept now.
  size_t Bytes() const { return bytes_; }

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const Value> value;
    size_t cost;
  };

  const size_t max_bytes_;
  size_t bytes_ = 0;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace base
