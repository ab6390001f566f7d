// BrotliReader: decodes a Brotli body while it is read, a bounded piece at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "httpclient/reader.hpp"

namespace httpclient {

class BrotliReader : public Reader {
 public:
  // Reads from src, which must outlive the reader.
  explicit BrotliReader(Reader& src);
  ~BrotliReader() override;
  BrotliReader(const BrotliReader&) = delete;
  BrotliReader& operator=(const BrotliReader&) = delete;

  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  struct State;
  base::Error Fail(std::string message);

  Reader* src_;
  std::unique_ptr<State> state_;
  std::string in_;
  bool finished_ = false;
  std::optional<base::Error> error_;
};

}  // namespace httpclient
