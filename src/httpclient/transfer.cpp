#include "httpclient/transfer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "httpclient/errors.hpp"

namespace httpclient {
namespace {

using Clock = base::Context::Clock;

// Body bytes held for the reader before libcurl is paused.
constexpr size_t kMaxBuffer = 64 * 1024;

long CeilMillis(Clock::duration d) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<long>(std::max<decltype(ms)>(ms, 0));
}

// Methods whose request may be sent again after a reused connection died unanswered: sending
// them twice has the effect of sending them once.
bool IsIdempotent(std::string_view method) {
  for (std::string_view m : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"}) {
    if (method == m) return true;
  }
  return false;
}

base::ErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return base::ErrorKind::DeadlineExceeded;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return base::ErrorKind::InvalidArgument;
    case CURLE_OUT_OF_MEMORY:
      return base::ErrorKind::Unavailable;
    default:
      return base::ErrorKind::Network;
  }
}

}  // namespace

struct Transfer::Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
};

Transfer::Transfer(std::shared_ptr<CurlPool> pool, const TransportOptions& options,
                   base::Context ctx, std::optional<TimePoint> deadline)
    : pool_(std::move(pool)), options_(options), ctx_(std::move(ctx)), deadline_(deadline) {}

Transfer::~Transfer() {
  if (waker_) {
    std::lock_guard lock(waker_->mu);
    waker_->multi = nullptr;
  }
  wake_on_done_.Reset();
  if (slot_) {
    if (added_) curl_multi_remove_handle(slot_->multi, slot_->easy);  // an unfinished rest closes
    curl_easy_reset(slot_->easy);  // drops the pointers into this object; keeps connections
    pool_->Release(std::move(slot_));
  }
  curl_slist_free_all(header_lines_);
}

base::Error Transfer::Failure(base::Error cause) {
  error_ = base::Error::Wrap(prefix_, cause);
  return *error_;
}

base::Error Transfer::CurlFailure(CURLcode code) const {
  std::string detail = errbuf_[0] ? std::string(errbuf_) : curl_easy_strerror(code);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  return base::Error(KindOf(code), detail);
}

void Transfer::Configure(const Request& req, curl_slist* header_lines, bool direct) {
  CURL* e = slot_->easy;
  curl_easy_reset(e);
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are the client's loop
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.dial_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.keep_alive.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options_.keep_alive.count()));
  curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS,
                   static_cast<long>(options_.expect_continue_timeout.count()));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.idle_conn_timeout.count()));
  // Bodies are decoded by our readers, so that limits apply to decoded bytes.
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::OnPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  // Without CURLOPT_PROXY libcurl takes the proxy from the environment; "" means none.
  if (direct) curl_easy_setopt(e, CURLOPT_PROXY, "");

  const std::string& m = req.method;
  resend_allowed_ = IsIdempotent(m);
  // A kept connection can be closed by the server just as the request goes out; libcurl would
  // then send it again, which a request that is not idempotent must never be. Such a request
  // goes on a new connection, which libcurl never resends on.
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, resend_allowed_ ? 0L : 1L);
  if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (m == "GET" && req.body.empty()) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (!req.body.empty() || m == "POST" || m == "PUT" || m == "PATCH") {
    body_ = req.body;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, this);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::OnSeek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  header_lines_ = header_lines;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_lines_);
}

Headers Transfer::TakeHeaders() {
  Headers headers;
  for (auto& [name, value] : head_fields_) headers.Add(name, value);
  head_fields_.clear();
  return headers;
}

base::Status Transfer::Start(const Request& req, curl_slist* header_lines, bool direct) {
  prefix_ = RequestErrorPrefix(req.method, req.url);
  slot_ = pool_->Acquire();
  if (!slot_) {
    curl_slist_free_all(header_lines);
    return base::Fail(
        Failure(base::Error(base::ErrorKind::Unavailable, "cannot create a curl handle")));
  }
  Configure(req, header_lines, direct);
  waker_ = std::make_shared<Waker>();
  waker_->multi = slot_->multi;
  // Wakes the poll below when the context ends, so cancellation is not left to the next timeout.
  wake_on_done_ = ctx_.OnDone([w = waker_] {
    std::lock_guard lock(w->mu);
    if (w->multi) curl_multi_wakeup(w->multi);
  });
  if (CURLMcode mc = curl_multi_add_handle(slot_->multi, slot_->easy); mc != CURLM_OK) {
    return base::Fail(Failure(base::Error(base::ErrorKind::Unavailable, curl_multi_strerror(mc))));
  }
  added_ = true;
  TRY(Pump([this] { return head_done_; }));
  if (head_done_) return base::Ok();
  if (result_ != CURLE_OK) return base::Fail(Failure(CurlFailure(result_)));
  return base::Fail(
      Failure(base::Error(base::ErrorKind::Network, "connection closed before a response")));
}

base::Result<size_t> Transfer::Read(char* buf, size_t n) {
  if (error_) return base::Fail(*error_);
  TRY(CheckLimits());
  if (n == 0) return size_t{0};
  if (Buffered() == 0 && !done_) {
    if (paused_) {
      paused_ = false;
      curl_easy_pause(slot_->easy, CURLPAUSE_CONT);  // may deliver the held data at once
    }
    TRY(Pump([this] { return Buffered() > 0; }));
  }
  if (Buffered() > 0) {
    size_t take = std::min(n, Buffered());
    std::memcpy(buf, buffer_.data() + buffer_pos_, take);
    buffer_pos_ += take;
    if (buffer_pos_ == buffer_.size()) {
      buffer_.clear();
      buffer_pos_ = 0;
    }
    return take;
  }
  if (result_ != CURLE_OK) return base::Fail(Failure(CurlFailure(result_)));
  return size_t{0};
}

base::Status Transfer::Pump(const std::function<bool()>& ready) {
  for (;;) {
    if (error_) return base::Fail(*error_);
    if (ready() || done_) return base::Ok();
    TRY(CheckLimits());
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(slot_->multi, &running); mc != CURLM_OK) {
      return base::Fail(Failure(base::Error(base::ErrorKind::Network, curl_multi_strerror(mc))));
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(slot_->multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (ready() || done_) continue;
    curl_multi_poll(slot_->multi, nullptr, 0, static_cast<int>(WaitMillis()), nullptr);
  }
}

base::Status Transfer::CheckLimits() {
  if (error_) return base::Fail(*error_);
  if (auto err = ctx_.Err()) return base::Fail(Failure(*err));
  auto now = Clock::now();
  if (deadline_ && now >= *deadline_) {
    return base::Fail(
        Failure(base::Error(base::ErrorKind::DeadlineExceeded, "client timeout exceeded")));
  }
  if (request_sent_ && !head_done_ && now - *request_sent_ >= options_.response_header_timeout) {
    return base::Fail(Failure(
        base::Error(base::ErrorKind::DeadlineExceeded, "timeout awaiting response headers")));
  }
  return base::Ok();
}

long Transfer::WaitMillis() const {
  auto now = Clock::now();
  long ms = 1000;
  if (deadline_) ms = std::min(ms, CeilMillis(*deadline_ - now));
  if (auto left = ctx_.Remaining()) ms = std::min(ms, CeilMillis(*left));
  if (request_sent_ && !head_done_) {
    ms = std::min(ms, CeilMillis(*request_sent_ + options_.response_header_timeout - now));
  }
  return ms;
}

// libcurl calls the callbacks below through its C frames, so nothing may be thrown through them:
// a failure becomes the transfer's error and the callback answers libcurl with `abort`.
template <class R, class Body>
R Transfer::Guarded(R abort, Body body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    try {
      (void)Failure(base::Error(base::ErrorKind::Unavailable,
                                std::string("transfer callback failed: ") + e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      (void)Failure(base::Error(base::ErrorKind::Unavailable, "transfer callback failed"));
    } catch (...) {
    }
  }
  return abort;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  return t->Guarded(size_t{0}, [&] {
    size_t n = size * count;
    if (t->head_done_) return n;  // trailers after a chunked body
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (base::StartsWith(line, "HTTP/")) {
      // "HTTP/1.1 200 OK" or "HTTP/2 200": a new head (after an interim 1xx one) starts here.
      auto sp = line.find(' ');
      int code = 0;
      if (sp != std::string_view::npos) {
        for (size_t i = sp + 1; i < line.size() && i < sp + 4; ++i) {
          if (line[i] < '0' || line[i] > '9') break;
          code = code * 10 + (line[i] - '0');
        }
      }
      t->status_ = code;
      t->head_fields_.clear();
      return n;
    }
    if (line.empty()) {
      if (t->status_ >= 200) t->head_done_ = true;
      return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->head_fields_.empty()) {
      // An obsolete folded line continues the previous value.
      t->head_fields_.back().second += " " + std::string(base::TrimSpace(line));
      return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    t->head_fields_.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(base::TrimSpace(line.substr(colon + 1))));
    return n;
  });
}

size_t Transfer::OnWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  return t->Guarded(size_t{0}, [&] {
    size_t n = size * count;
    if (t->Buffered() >= kMaxBuffer) {
      t->paused_ = true;  // libcurl keeps this piece and hands it over again after the unpause
      return size_t{CURL_WRITEFUNC_PAUSE};
    }
    if (t->buffer_pos_ > 0) {
      t->buffer_.erase(0, t->buffer_pos_);
      t->buffer_pos_ = 0;
    }
    t->buffer_.append(data, n);
    return n;
  });
}

size_t Transfer::OnRead(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  return t->Guarded(size_t{CURL_READFUNC_ABORT}, [&] {
    size_t take = std::min(size * count, t->body_.size() - t->body_pos_);
    std::memcpy(data, t->body_.data() + t->body_pos_, take);
    t->body_pos_ += take;
    if (t->body_pos_ == t->body_.size() && !t->request_sent_) t->request_sent_ = Clock::now();
    return take;
  });
}

int Transfer::OnSeek(void* self, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(self);
  return t->Guarded(int{CURL_SEEKFUNC_FAIL}, [&] {
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    if (offset < 0 || static_cast<size_t>(offset) > t->body_.size()) return CURL_SEEKFUNC_FAIL;
    t->body_pos_ = static_cast<size_t>(offset);  // a resend after a dead reused connection
    t->request_sent_.reset();
    return CURL_SEEKFUNC_OK;
  });
}

int Transfer::OnPrereq(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  return t->Guarded(int{CURL_PREREQFUNC_ABORT}, [&] {
    // libcurl sends the request again on a fresh connection when a reused one died before any
    // answer; the server may have acted on the first one, so a request that is not idempotent
    // fails instead.
    if (t->attempts_++ > 0 && !t->resend_allowed_) {
      (void)t->Failure(base::Error(
          base::ErrorKind::Network,
          "connection closed before a response; a request that is not idempotent is not resent"));
      return CURL_PREREQFUNC_ABORT;
    }
    // The request goes out now; with a body the header timer starts once the body is handed
    // over.
    if (t->body_.empty()) {
      t->request_sent_ = Clock::now();
    } else {
      t->request_sent_.reset();
    }
    return CURL_PREREQFUNC_OK;
  });
}

}  // namespace httpclient
