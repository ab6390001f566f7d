// Encoders for response bodies served by test peers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

// A gzip member holding data.
std::string GzipEncode(std::string_view data);
// A Brotli stream holding data.
std::string BrotliEncode(std::string_view data);
// A gzip member / Brotli stream holding n zero bytes, made without holding them in memory
// (compression bombs: a small body that decodes to a huge one).
std::string GzipZeros(uint64_t n);
std::string BrotliZeros(uint64_t n);

// The body decoded per its "Content-Encoding": "br", "gzip", or "" for the bytes as they are.
// Throws std::runtime_error for a broken body or another coding.
std::string DecodeBody(std::string_view coding, std::string_view body);

}  // namespace testsupport
