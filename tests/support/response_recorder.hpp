// An http::ResponseWriter that keeps what a handler wrote: status, headers and body.
#pragma once

#include <string>
#include <string_view>

#include "http/response_writer.hpp"

namespace testsupport {

// Headers stay editable after the status or body is written, so a test sees their final state
// rather than what they were at the first write.
class ResponseRecorder : public http::ResponseWriter {
 public:
  http::Headers& Header() override { return headers_; }
  void WriteHeader(int status) override {
    // The first status wins: WriteHeader(404) and then WriteHeader(500) leaves 404. Zero means
    // none was set.
    if (status_ == 0) status_ = status;
  }
  bool Write(std::string_view data) override {
    // A write without a status, even an empty one, settles on 200.
    if (status_ == 0) status_ = 200;
    body_ += data;
    return true;
  }
  base::Status Flush() override { return base::Ok(); }
  bool Flushed() const override { return false; }
  int Status() const override { return status_; }
  void SetWriteTimeout(std::chrono::nanoseconds) override {}

  const http::Headers& headers() const { return headers_; }
  const std::string& body() const { return body_; }

 private:
  http::Headers headers_;
  int status_ = 0;
  std::string body_;
};

}  // namespace testsupport
