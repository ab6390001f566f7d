// CurlPool: idle curl handles of one transport, each a multi handle with one easy handle and the
// connections they keep. A handle is used by one exchange at a time.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace httpclient {

struct CurlSlot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::chrono::steady_clock::time_point idle_since;

  CurlSlot() = default;
  CurlSlot(const CurlSlot&) = delete;
  CurlSlot& operator=(const CurlSlot&) = delete;
  ~CurlSlot();
};

class CurlPool {
 public:
  // Keeps at most max_idle handles, each with at most conns_per_handle connections; handles idle
  // longer than idle_timeout are closed.
  CurlPool(size_t max_idle, long conns_per_handle, std::chrono::seconds idle_timeout);

  // The most recently used idle handle, or a new one; nullptr when libcurl cannot make one.
  std::unique_ptr<CurlSlot> Acquire();
  void Release(std::unique_ptr<CurlSlot> slot);

 private:
  std::unique_ptr<CurlSlot> Make() const;
  // Takes the handles idle for too long out of idle_ (under mu_).
  std::vector<std::unique_ptr<CurlSlot>> TakeExpired();

  size_t max_idle_;
  long conns_per_handle_;
  std::chrono::seconds idle_timeout_;
  std::mutex mu_;
  std::vector<std::unique_ptr<CurlSlot>> idle_;
};

}  // namespace httpclient
