// Reader: a pull source of bytes (a response body, a decoder over one, bytes in memory).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace httpclient {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to n bytes into buf, blocking until at least one byte, the end or a failure.
  // Returns the count; 0 means the end.
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
};

// Reads bytes held in memory (not owned: they must outlive the reader).
class BytesReader : public Reader {
 public:
  explicit BytesReader(std::string_view data) : data_(data) {}
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string_view data_;
};

}  // namespace httpclient
