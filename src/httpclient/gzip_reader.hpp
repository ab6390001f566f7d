// GzipReader: decodes a gzip body (one or more members) while it is read, a bounded piece at a
// time, so the caller decides how many decoded bytes it takes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "httpclient/reader.hpp"

namespace httpclient {

class GzipReader : public Reader {
 public:
  // Reads from src, which must outlive the reader. With empty_ok an empty body decodes to
  // nothing instead of failing.
  GzipReader(Reader& src, bool empty_ok);
  // Same, owning src.
  GzipReader(std::unique_ptr<Reader> src, bool empty_ok);
  ~GzipReader() override;
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Reads up to the end of the first member's header; a broken or missing header is the error.
  // Read() does this by itself when it was not called.
  base::Status ReadHeader();
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  struct State;
  // Records the error so that later reads return it too.
  base::Error Fail(std::string message);
  // Reads more input; false at the end of the source.
  base::Result<bool> Fill();
  base::Status StartMember();

  std::unique_ptr<Reader> owned_;
  Reader* src_;
  bool empty_ok_;
  std::unique_ptr<State> z_;
  std::string in_;
  bool seen_input_ = false;
  bool in_header_ = true;
  bool member_ended_ = false;
  bool finished_ = false;
  std::optional<base::Error> error_;
};

}  // namespace httpclient
