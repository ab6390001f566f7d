#include "clientserver/assets/asset_cache.hpp"

namespace clientserver {

namespace {

// What one kept image costs besides its bytes and texts (list node, index slot, record).
constexpr size_t kEntryOverhead = 128;

size_t Cost(const clientAssetCache::Image& image) {
  return image.Data.size() + image.MediaType.size() + image.Sha256.size() + kEntryOverhead;
}

}  // namespace

clientAssetCache::clientAssetCache(size_t max_bytes) : max_bytes_(max_bytes) {}

std::shared_ptr<const clientAssetCache::Image> clientAssetCache::Find(int64_t id) {
  std::lock_guard lock(mu_);
  auto it = index_.find(id);
  if (it == index_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->second;
}

uint64_t clientAssetCache::Ticket() {
  std::lock_guard lock(mu_);
  return drops_;
}

void clientAssetCache::Fill(int64_t id, Image image, uint64_t ticket) {
  size_t cost = Cost(image);
  if (cost > max_bytes_ / 4) return;
  auto kept = std::make_shared<const Image>(std::move(image));
  std::lock_guard lock(mu_);
  if (ticket != drops_ || index_.contains(id)) return;
  lru_.emplace_front(id, std::move(kept));
  index_.emplace(id, lru_.begin());
  bytes_ += cost;
  while (bytes_ > max_bytes_) {
    bytes_ -= Cost(*lru_.back().second);
    index_.erase(lru_.back().first);
    lru_.pop_back();
  }
}

void clientAssetCache::Drop(const std::vector<int64_t>& ids) {
  std::lock_guard lock(mu_);
  ++drops_;
  for (int64_t id : ids) {
    auto it = index_.find(id);
    if (it == index_.end()) continue;
    bytes_ -= Cost(*it->second->second);
    lru_.erase(it->second);
    index_.erase(it);
  }
}

size_t clientAssetCache::Bytes() {
  std::lock_guard lock(mu_);
  return bytes_;
}

}  // namespace clientserver
