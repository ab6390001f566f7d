// Transfer: one exchange on a pooled curl handle, driven by this thread. Start() sends the
// request and waits for the answer's head; Read() pulls the body as it arrives, holding at most a
// small buffer (libcurl is paused while the reader does not keep up).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "httpclient/curl_pool.hpp"
#include "httpclient/headers.hpp"
#include "httpclient/message.hpp"
#include "httpclient/reader.hpp"
#include "httpclient/transport.hpp"

namespace httpclient {

class Transfer : public Reader {
 public:
  using TimePoint = base::Context::TimePoint;

  Transfer(std::shared_ptr<CurlPool> pool, const TransportOptions& options, base::Context ctx,
           std::optional<TimePoint> deadline);
  ~Transfer() override;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends req with these header lines (already in curl's form) and waits for the head.
  base::Status Start(const Request& req, curl_slist* header_lines, bool direct);
  int status() const { return status_; }
  Headers TakeHeaders();

  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  struct Waker;

  // Runs a callback's body; an exception becomes the transfer's error and `abort` is returned.
  template <class R, class Body>
  R Guarded(R abort, Body body) noexcept;
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static size_t OnRead(char* data, size_t size, size_t count, void* self);
  static int OnSeek(void* self, curl_off_t offset, int origin);
  static int OnPrereq(void* self, char*, char*, int, int);

  void Configure(const Request& req, curl_slist* header_lines, bool direct);
  // Runs libcurl until ready() holds, the exchange ends, or a limit fails it.
  base::Status Pump(const std::function<bool()>& ready);
  base::Status CheckLimits();
  long WaitMillis() const;
  base::Error Failure(base::Error cause);
  base::Error CurlFailure(CURLcode code) const;
  size_t Buffered() const { return buffer_.size() - buffer_pos_; }

  std::shared_ptr<CurlPool> pool_;
  TransportOptions options_;
  base::Context ctx_;
  std::optional<TimePoint> deadline_;
  std::unique_ptr<CurlSlot> slot_;
  std::shared_ptr<Waker> waker_;
  base::Context::Registration wake_on_done_;
  bool added_ = false;
  std::string prefix_;  // "METHOD \"url\": " for error texts
  char errbuf_[CURL_ERROR_SIZE] = {};

  std::string body_;
  size_t body_pos_ = 0;
  curl_slist* header_lines_ = nullptr;
  std::optional<TimePoint> request_sent_;
  bool resend_allowed_ = true;  // the method is idempotent
  int attempts_ = 0;            // times the request was about to go out

  int status_ = 0;
  // The fields of the head being read, in order (a folded line still joins the last one).
  std::vector<std::pair<std::string, std::string>> head_fields_;
  bool head_done_ = false;
  std::string buffer_;
  size_t buffer_pos_ = 0;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::optional<base::Error> error_;
};

}  // namespace httpclient
