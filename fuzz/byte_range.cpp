// The byte-range reader. The first eight bytes give the size of the content (little-endian),
// the rest is the Range header. Every range it gives lies inside the content and is not empty.
#include "http/byte_range.hpp"

#include <cstring>

#include "fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t content = 0;
  size_t head = size < 8 ? size : 8;
  for (size_t i = 0; i < head; ++i) content |= static_cast<uint64_t>(data[i]) << (8 * i);
  // Mostly small sizes, where the edges of the content are reachable, and now and then any.
  if (head > 0 && (data[0] & 0x80) == 0) content %= 4096;
  std::string_view header = fuzz::Text(data + head, size - head);
  auto ranges = http::ParseRange(header, content);
  if (!ranges) {
    FUZZ_CHECK(!ranges.error().message().empty());
    return 0;
  }
  for (const http::ByteRange& r : *ranges) {
    FUZZ_CHECK(r.length > 0);
    FUZZ_CHECK(r.start < content);
    FUZZ_CHECK(r.length <= content - r.start);
  }
  if (header.empty()) FUZZ_CHECK(ranges->empty());
  return 0;
}
