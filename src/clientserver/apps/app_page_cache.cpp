#include "clientserver/apps/app_page_cache.hpp"

#include "applisting/app_listing.hpp"
#include "sqlite/connection.hpp"

namespace clientserver {

namespace {

// What one kept answer costs besides its key and bytes (list node, index slot, record).
constexpr size_t kEntryOverhead = 128;

}  // namespace

uint64_t appPagesGeneration(const Server& s) {
  // Both counts only grow, so their sum changes whenever either does. The listing is counted
  // because it may be read behind a commit of the same connection until its Refresh.
  return sqlite::CommittedWrites() + s.appListing->Refreshes();
}

clientAppPageCache::clientAppPageCache(size_t max_bytes) : kept_(max_bytes) {}

bool clientAppPageCache::MoveTo(uint64_t generation) {
  if (generation < generation_) return false;
  if (generation > generation_) {
    kept_.Clear();
    generation_ = generation;
  }
  return true;
}

std::shared_ptr<const std::string> clientAppPageCache::Find(const std::string& key, uint64_t now) {
  std::lock_guard lock(mu_);
  if (!MoveTo(now)) return nullptr;
  return kept_.Find(key);
}

void clientAppPageCache::Fill(const std::string& key, std::string answer, uint64_t read_in,
                              uint64_t now) {
  if (read_in != now) return;
  size_t cost = key.size() + answer.size() + kEntryOverhead;
  auto kept = std::make_shared<const std::string>(std::move(answer));
  std::lock_guard lock(mu_);
  if (!MoveTo(now)) return;
  kept_.Insert(key, std::move(kept), cost);
}

size_t clientAppPageCache::Bytes() {
  std::lock_guard lock(mu_);
  return kept_.Bytes();
}

}  // namespace clientserver
