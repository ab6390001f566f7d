#include "httpclient/curl_pool.hpp"

namespace httpclient {

CurlSlot::~CurlSlot() {
  if (easy) curl_easy_cleanup(easy);
  if (multi) curl_multi_cleanup(multi);  // closes the connections it keeps
}

CurlPool::CurlPool(size_t max_idle, long conns_per_handle, std::chrono::seconds idle_timeout)
    : max_idle_(max_idle), conns_per_handle_(conns_per_handle), idle_timeout_(idle_timeout) {}

std::unique_ptr<CurlSlot> CurlPool::Make() const {
  // libcurl (and the TLS library under it) is set up on first use, not at start-up: a service
  // that makes no outbound call never pays for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto slot = std::make_unique<CurlSlot>();
  slot->multi = curl_multi_init();
  slot->easy = curl_easy_init();
  if (!slot->multi || !slot->easy) return nullptr;
  curl_multi_setopt(slot->multi, CURLMOPT_MAXCONNECTS, conns_per_handle_);
  return slot;
}

std::vector<std::unique_ptr<CurlSlot>> CurlPool::TakeExpired() {
  std::vector<std::unique_ptr<CurlSlot>> expired;
  auto now = std::chrono::steady_clock::now();
  std::erase_if(idle_, [&](std::unique_ptr<CurlSlot>& s) {
    if (now - s->idle_since < idle_timeout_) return false;
    expired.push_back(std::move(s));
    return true;
  });
  return expired;
}

std::unique_ptr<CurlSlot> CurlPool::Acquire() {
  std::vector<std::unique_ptr<CurlSlot>> expired;  // closed outside the lock
  {
    std::lock_guard lock(mu_);
    expired = TakeExpired();
    if (!idle_.empty()) {
      auto slot = std::move(idle_.back());
      idle_.pop_back();
      return slot;
    }
  }
  return Make();
}

void CurlPool::Release(std::unique_ptr<CurlSlot> slot) {
  std::vector<std::unique_ptr<CurlSlot>> expired;
  slot->idle_since = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  expired = TakeExpired();
  if (idle_.size() < max_idle_) idle_.push_back(std::move(slot));
  // Otherwise the slot (and expired ones) close when this returns, after the lock is released.
}

}  // namespace httpclient
