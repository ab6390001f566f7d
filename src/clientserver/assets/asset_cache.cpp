/*
 * Keeps images in a byte-bounded store behind one mutex, and checks each fill against a count of
 * drops, so that a deleted row's image does not come back.
 */
#include "clientserver/assets/asset_cache.hpp"

namespace clientserver {

namespace {

// What one kept image costs besides its bytes and texts (list node, index slot, record).
constexpr size_t kEntryOverhead = 128;

size_t Cost(const clientAssetCache::Image& image) {
  return image.Data.size() + image.MediaType.size() + image.Sha256.size() + kEntryOverhead;
}

}  // namespace

clientAssetCache::clientAssetCache(size_t max_bytes) : kept_(max_bytes) {}

std::shared_ptr<const clientAssetCache::Image> clientAssetCache::Find(int64_t id) {
  std::lock_guard lock(mu_);
  return kept_.Find(id);
}

uint64_t clientAssetCache::Ticket() {
  std::lock_guard lock(mu_);
  return drops_;
}

void clientAssetCache::Fill(int64_t id, Image image, uint64_t ticket) {
  size_t cost = Cost(image);
  auto kept = std::make_shared<const Image>(std::move(image));
  std::lock_guard lock(mu_);
  // A Drop of other ids refuses the image too: a ticket of 3 fails once drops_ is 4.
  if (ticket != drops_) return;
  kept_.Insert(id, std::move(kept), cost);
}

void clientAssetCache::Drop(const std::vector<int64_t>& ids) {
  std::lock_guard lock(mu_);
  // Counts even when none of the ids is kept, since a reader may still hold a deleted row.
  ++drops_;
  for (int64_t id : ids) kept_.Erase(id);
}

size_t clientAssetCache::Bytes() {
  std::lock_guard lock(mu_);
  return kept_.Bytes();
}

}  // namespace clientserver
