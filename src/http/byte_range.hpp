// Range request headers ("bytes=a-b", "bytes=a-", "bytes=-n").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace http {

struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;
};

// Parses a Range header for content of the given size. An empty header gives no ranges. Ranges
// that start past the end are dropped; when none is left the error says "invalid range: failed
// to overlap"; malformed text gives "invalid range".
base::Result<std::vector<ByteRange>> ParseRange(std::string_view header, uint64_t size);

// True when the error of ParseRange is the "failed to overlap" one.
bool IsNoOverlap(const base::Error& e);

}  // namespace http
