/*
 * Serves bytes from memory by shrinking a view from its front until reads return 0.
 */
#include "httpclient/reader.hpp"

#include <algorithm>
#include <cstring>

namespace httpclient {

base::Result<size_t> BytesReader::Read(char* buf, size_t n) {
  size_t take = std::min(n, data_.size());
  if (take > 0) std::memcpy(buf, data_.data(), take);
  data_.remove_prefix(take);
  return take;
}

}  // namespace httpclient
