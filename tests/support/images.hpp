// Image bytes for tests: the leading bytes that decide each type, then filler up to a size, so
// that images of one type but different seeds have different digests.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

inline std::string ImageOf(std::string head, size_t size, char seed) {
  if (head.size() < size) head.append(size - head.size(), seed);
  return head;
}
inline std::string PNGImage(char seed = 'p', size_t size = 64) {
  return ImageOf(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), size, seed);
}
inline std::string JPEGImage(char seed = 'j', size_t size = 64) {
  return ImageOf("\xFF\xD8\xFF\xE0", size, seed);
}
inline std::string WebPImage(char seed = 'w', size_t size = 64) {
  return ImageOf(std::string("RIFF\x20\0\0\0WEBPVP8 ", 16), size, seed);
}
inline std::string GIFImage(char seed = 'g', size_t size = 64) {
  return ImageOf("GIF89a", size, seed);
}

}  // namespace testsupport
