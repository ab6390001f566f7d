// clientAppPageCache: encoded answers of the apps list kept in memory, so that a page asked for
// again is answered on the I/O thread without reading or encoding its rows.
//
// An answer is made from the user, the request's query and what the database holds. So a kept
// answer is tied to the generation of the data it was read from (appPagesGeneration), and holds
// only while that generation is current: any commit of the service's connections, and any
// refresh of the in-memory listing, makes every kept answer stale. The least recently used
// answers go first when the bytes kept would pass the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/lru_by_bytes.hpp"
#include "clientserver/server.hpp"

namespace clientserver {

// The bound of the apps list's cache: room for every page of a catalogue of about 15,000 apps.
inline constexpr size_t kClientAppPageCacheBytes = size_t{16} << 20;

// The generation of the data an answer is made from; it only grows. Taken before the answer's
// first read.
uint64_t appPagesGeneration(const Server& s);

class clientAppPageCache {
 public:
  explicit clientAppPageCache(size_t max_bytes);
  clientAppPageCache(const clientAppPageCache&) = delete;
  clientAppPageCache& operator=(const clientAppPageCache&) = delete;

  // The answer kept under the key, when it was read in the generation `now`.
  std::shared_ptr<const std::string> Find(const std::string& key, uint64_t now);
  // Keeps an answer read in generation `read_in`, unless `now` is past it (a commit came while
  // it was read, so the answer may be of the data before it).
  void Fill(const std::string& key, std::string answer, uint64_t read_in, uint64_t now);

  // The bytes kept now.
  size_t Bytes();

 private:
  // Answers of an older generation than the one given go; false when `generation` is older
  // than what is kept.
  bool MoveTo(uint64_t generation);

  std::mutex mu_;
  uint64_t generation_ = 0;  // of every answer kept
  base::LruByBytes<std::string, std::string> kept_;
};

}  // namespace clientserver
