// clientAssetCache: stored images kept in memory, so that the image route answers the images
// that are asked for most without the database. A stored image never changes (its id names the
// same bytes for good), so a kept copy is never out of date; it only has to go when its row is
// deleted. The least recently used images go first when the bytes kept would pass the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/lru_by_bytes.hpp"

namespace clientserver {

// The bound of the image route's cache.
inline constexpr size_t kClientAssetCacheBytes = size_t{4} << 20;

class clientAssetCache {
 public:
  struct Image {
    std::string MediaType;
    std::string Sha256;
    std::string Data;
  };

  // Keeps at most max_bytes of images; an image larger than a quarter of that is never kept.
  explicit clientAssetCache(size_t max_bytes);
  clientAssetCache(const clientAssetCache&) = delete;
  clientAssetCache& operator=(const clientAssetCache&) = delete;

  // The kept image of this id (now the most recently used), or none.
  std::shared_ptr<const Image> Find(int64_t id);

  // Taken before the image's row is read; Fill refuses an image read under a ticket that a Drop
  // came after, since the row may have been deleted after the read.
  uint64_t Ticket();
  void Fill(int64_t id, Image image, uint64_t ticket);
  // Called after image rows of these ids may have been deleted.
  void Drop(const std::vector<int64_t>& ids);

  // The bytes kept now.
  size_t Bytes();

 private:
  std::mutex mu_;
  uint64_t drops_ = 0;
  base::LruByBytes<int64_t, Image> kept_;
};

}  // namespace clientserver
