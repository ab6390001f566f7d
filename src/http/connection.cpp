#include "http/connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <charconv>
#include <ctime>
#include <exception>

#include "base/log.hpp"
#include "base/strings.hpp"

namespace http {
namespace {

namespace bhttp = boost::beast::http;

constexpr size_t kReadChunk = 16 * 1024;
constexpr size_t kStreamBufferBytes = 32 * 1024;
constexpr size_t kKeepBufferBytes = 64 * 1024;
// After the answer of a connection that closes, unread input is drained this long before the
// socket is closed, so the client reads the answer instead of a reset.
constexpr auto kLingerTime = std::chrono::milliseconds(500);

// The Date field value, formatted once per second per thread.
std::string_view HttpDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local std::time_t last = -1;
  thread_local char buf[40];
  thread_local int len = 0;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    len = std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                        tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                        tm.tm_sec);
    last = now;
  }
  return {buf, static_cast<size_t>(len)};
}

void AppendNumber(std::string& out, uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void AppendHex(std::string& out, uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, res.ptr);
}

// Header values must not break the framing: line breaks become blanks.
void AppendFieldValue(std::string& out, std::string_view v) {
  if (v.find_first_of("\r\n") == std::string_view::npos) {
    out.append(v);
    return;
  }
  for (char c : v) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

bool IsFramingField(std::string_view name) {
  return base::EqualFoldASCII(name, "Content-Length") ||
         base::EqualFoldASCII(name, "Transfer-Encoding") ||
         base::EqualFoldASCII(name, "Connection");
}

std::string FormatEndpoint(const tcp::endpoint& ep) {
  auto addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  std::string host = addr.to_string();
  if (addr.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

base::Error WriteError(const boost::system::error_code& ec, bool timed_out) {
  if (timed_out) return base::Error(base::ErrorKind::DeadlineExceeded, "write tcp: i/o timeout");
  return base::Error(base::ErrorKind::Network, "write tcp: " + ec.message());
}

}  // namespace

// ---- ConnectionWriter ----

void ConnectionWriter::Reset(bool head_request, bool run_inline,
                             std::chrono::nanoseconds write_timeout) {
  headers_.Clear();
  status_ = 0;
  if (body_.capacity() > kKeepBufferBytes) {
    std::string().swap(body_);
  } else {
    body_.clear();
  }
  head_request_ = head_request;
  run_inline_ = run_inline;
  head_sent_ = false;
  chunked_ = false;
  broken_ = false;
  close_after_ = false;
  declared_length_ = -1;
  streamed_bytes_ = 0;
  head_request_bytes_ = 0;
  write_timeout_ = write_timeout;
  flush_out_.clear();
}

void ConnectionWriter::WriteHeader(int status) {
  if (status_ != 0) return;
  status_ = (status < 100 || status > 999) ? 500 : status;
}

bool ConnectionWriter::BodyAllowed() const {
  return !(status_ < 200 || status_ == 204 || status_ == 304);
}

bool ConnectionWriter::Write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  if (broken_) return false;
  if (data.empty()) return true;
  if (head_request_) {
    head_request_bytes_ += data.size();
    return true;
  }
  if (!BodyAllowed()) return true;
  body_.append(data);
  if (head_sent_ && body_.size() >= kStreamBufferBytes) (void)Flush();
  return !broken_;
}

base::Status ConnectionWriter::Flush() {
  if (run_inline_) {
    return base::Fail(base::ErrorKind::Unavailable, "http: flush is not supported inline");
  }
  if (broken_) return base::Fail(base::ErrorKind::Network, "http: connection is broken");
  if (status_ == 0) status_ = 200;
  flush_out_.clear();
  if (!head_sent_) {
    bool close = !conn_.keep_alive_ || conn_.core_.shutting_down.load();
    AppendHead(flush_out_, true, close);
    head_sent_ = true;
  }
  AppendPendingBody(flush_out_);
  if (flush_out_.empty()) return base::Ok();
  auto st = conn_.FlushFromWorker(flush_out_, write_timeout_);
  if (!st) broken_ = true;
  return st;
}

void ConnectionWriter::AppendHead(std::string& out, bool streaming, bool close) {
  out.append("HTTP/1.1 ");
  AppendNumber(out, static_cast<uint64_t>(status_));
  out.push_back(' ');
  out.append(StatusText(status_));
  out.append("\r\n");
  bool has_date = false;
  std::string_view declared;
  for (const auto& f : headers_) {
    if (IsFramingField(f.name)) {
      if (declared.empty() && base::EqualFoldASCII(f.name, "Content-Length")) declared = f.value;
      if (base::EqualFoldASCII(f.name, "Connection") && base::EqualFoldASCII(f.value, "close")) {
        close_after_ = true;
      }
      continue;
    }
    if (!has_date && base::EqualFoldASCII(f.name, "Date")) has_date = true;
    out.append(f.name);
    out.append(": ");
    AppendFieldValue(out, f.value);
    out.append("\r\n");
  }
  if (!declared.empty()) {
    auto n = base::ParseInt64(base::TrimSpace(declared));
    declared_length_ = n && *n >= 0 ? *n : -1;
  }
  if (!has_date) {
    out.append("Date: ");
    out.append(HttpDate());
    out.append("\r\n");
  }

  auto content_length = [&](uint64_t n) {
    out.append("Content-Length: ");
    AppendNumber(out, n);
    out.append("\r\n");
  };
  if (!BodyAllowed()) {
    if (declared_length_ >= 0) content_length(static_cast<uint64_t>(declared_length_));
  } else if (head_request_) {
    if (declared_length_ >= 0) {
      content_length(static_cast<uint64_t>(declared_length_));
    } else if (!streaming && head_request_bytes_ > 0) {
      content_length(head_request_bytes_);
    }
  } else if (!streaming) {
    content_length(body_.size());
  } else if (declared_length_ >= 0) {
    content_length(static_cast<uint64_t>(declared_length_));
  } else if (conn_.req_.version >= 11) {
    out.append("Transfer-Encoding: chunked\r\n");
    chunked_ = true;
  } else {
    close_after_ = true;  // HTTP/1.0 stream without a length: the close ends the body
  }

  if (close || close_after_) {
    out.append("Connection: close\r\n");
    close_after_ = true;
  } else if (conn_.req_.version < 11) {
    out.append("Connection: keep-alive\r\n");
  }
  out.append("\r\n");
}

void ConnectionWriter::AppendPendingBody(std::string& out) {
  if (body_.empty()) return;
  streamed_bytes_ += body_.size();
  if (chunked_) {
    AppendHex(out, body_.size());
    out.append("\r\n");
    out.append(body_);
    out.append("\r\n");
  } else {
    out.append(body_);
  }
  body_.clear();
}

// ---- Connection ----

Connection::Connection(Server::Core& core, IoLoop& loop, tcp::socket socket)
    : core_(core), loop_(loop), socket_(std::move(socket)) {}

Connection::~Connection() = default;

void Connection::SetDeadline(std::chrono::nanoseconds d) {
  if (d.count() <= 0) {
    ClearDeadline();
  } else {
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(d);
  }
}

void Connection::Start() {
  self_in_loop_ = loop_.conns.insert(loop_.conns.end(), this);
  boost::system::error_code ec;
  auto ep = socket_.remote_endpoint(ec);
  if (!ec) remote_addr_ = FormatEndpoint(ep);
  socket_.set_option(tcp::no_delay(true), ec);
  socket_.non_blocking(true, ec);
  if (core_.shutting_down.load()) {
    HardClose();
    return;
  }
  phase_ = Phase::kReadHeader;
  request_start_ = Clock::now();
  SetDeadline(core_.opts.read_header_timeout);
  parser_.emplace(req_, core_.opts.max_header_bytes);
  ReadMore();
}

void Connection::ReadMore() {
  if (reading_ || closed_) return;
  reading_ = true;
  socket_.async_read_some(in_.prepare(kReadChunk),
                          [self = shared_from_this()](const boost::system::error_code& ec,
                                                      size_t n) { self->OnRead(ec, n); });
}

void Connection::OnRead(const boost::system::error_code& ec, size_t n) {
  reading_ = false;
  if (closed_) {
    MaybeFinish();
    return;
  }
  if (ec) {
    peer_gone_ = true;
    if (phase_ == Phase::kHandling) {
      if (req_cancel_) req_cancel_();  // the client went away: tell the handler
    } else if (phase_ != Phase::kWriting) {
      HardClose();
    }
    return;
  }
  in_.commit(n);
  switch (phase_) {
    case Phase::kLingering:
      in_.consume(in_.size());
      ReadMore();
      return;
    case Phase::kHandling:
    case Phase::kWriting:
      return;  // kept for the next request; no more reading until then
    case Phase::kIdle:
      phase_ = Phase::kReadHeader;
      request_start_ = Clock::now();
      SetDeadline(core_.opts.read_header_timeout);
      Parse();
      return;
    case Phase::kReadHeader:
    case Phase::kReadBody:
      Parse();
      return;
    case Phase::kClosed:
      return;
  }
}

void Connection::Parse() {
  while (in_.size() > 0) {
    boost::beast::error_code ec;
    size_t n = parser_->put(in_.data(), ec);
    in_.consume(n);
    if (ec == bhttp::error::need_more) break;
    if (ec == bhttp::error::body_limit) {
      Dispatch();  // the body was cut at the cap; the request is flagged
      return;
    }
    if (ec == bhttp::error::header_limit) {
      WriteRawAndClose(
          "HTTP/1.1 431 Request Header Fields Too Large\r\n"
          "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
          "431 Request Header Fields Too Large");
      return;
    }
    if (ec) {
      WriteRawAndClose(
          "HTTP/1.1 400 Bad Request\r\n"
          "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
          "400 Bad Request");
      return;
    }
    if (phase_ == Phase::kReadHeader && parser_->is_header_done()) OnHeaderDone();
    if (parser_->is_done()) {
      Dispatch();
      return;
    }
    if (n == 0) break;
  }
  if (phase_ == Phase::kReadHeader && parser_->is_header_done()) OnHeaderDone();
  ReadMore();
}

void Connection::OnHeaderDone() {
  phase_ = Phase::kReadBody;
  if (core_.opts.read_timeout.count() > 0) {
    deadline_ =
        request_start_ + std::chrono::duration_cast<Clock::duration>(core_.opts.read_timeout);
  } else {
    ClearDeadline();
  }
  // A client that waits for permission to send its body gets it at once.
  if (req_.version >= 11 && !parser_->is_done() &&
      base::EqualFoldASCII(req_.headers.Get("Expect"), "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    boost::system::error_code ec;
    socket_.write_some(asio::buffer(kContinue.data(), kContinue.size()), ec);
  }
}

void Connection::Dispatch() {
  phase_ = Phase::kHandling;
  ClearDeadline();
  req_.remote_addr = remote_addr_;
  keep_alive_ = parser_->keep_alive() && !req_.body_too_large;
  // The body was not read to its end: nothing after it can be parsed.
  if (!parser_->is_done()) keep_alive_ = false;

  Router::Match m{nullptr, true};
  if (core_.opts.handler) m = core_.opts.handler->Resolve(req_);
  w_.Reset(req_.method == "HEAD", m.run_inline, core_.opts.stream_write_timeout);
  if (!m.handler) {
    NotFound(w_);
    FinishAnswer();
    return;
  }
  if (m.run_inline) {
    req_.ctx = base::Context::Background();
    RunHandler(*m.handler);
    FinishAnswer();
    return;
  }
  if (m.inline_first) {
    w_.Reset(req_.method == "HEAD", true, core_.opts.stream_write_timeout);
    req_.ctx = base::Context::Background();
    RunHandler(*m.inline_first);
    if (w_.status_ != 0) {
      FinishAnswer();
      return;
    }
    // Not answered here: whatever it set goes, and the route's handler runs as usual.
    w_.Reset(req_.method == "HEAD", false, core_.opts.stream_write_timeout);
  }
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  req_.ctx = std::move(ctx);
  req_cancel_ = std::move(cancel);
  handler_running_ = true;
  const Handler* h = m.handler;
  auto task = [self = shared_from_this(), h]() mutable {
    self->RunHandler(*h);
    Connection* c = self.get();
    asio::post(c->loop_.io, [self = std::move(self)] { self->OnHandlerDone(); });
  };
  if (!m.streaming) {
    core_.pool.Submit(std::move(task));
  } else if (!core_.streams.TrySubmit(std::move(task))) {
    // The stream lane is full: answered at once, here.
    handler_running_ = false;
    req_cancel_ = nullptr;
    req_.ctx = base::Context::Background();
    w_.Reset(req_.method == "HEAD", true, core_.opts.stream_write_timeout);
    if (m.lane_full) {
      RunHandler(*m.lane_full);
    } else {
      Error(w_, "503 too many open streams", 503);
    }
    FinishAnswer();
    return;
  }
  if (m.streaming) {
    // A streaming route ends at shutdown also while it waits for its first bytes, and one that
    // starts while the server shuts down is told to end at once.
    streaming_ = true;
    if (core_.shutting_down.load()) req_cancel_();
  }
  // Watch for the client going away while the handler works. Bytes of a next request already
  // buffered make that unnecessary (and the buffer must stay still until they are parsed).
  if (!req_.body_too_large && parser_->is_done() && in_.size() == 0) ReadMore();
}

void Connection::RunHandler(const Handler& h) {
  std::string what;
  try {
    h(w_, req_);
    return;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  base::LogLine("http: panic serving " + remote_addr_ + ": " + what);
  keep_alive_ = false;
  if (w_.head_sent_) {
    w_.broken_ = true;  // part of the answer is out: the connection is dropped
    return;
  }
  bool head = w_.head_request_;
  bool run_inline = w_.run_inline_;
  w_.Reset(head, run_inline, w_.write_timeout_);
  Error(w_, "Internal Server Error", 500);
}

void Connection::OnHandlerDone() {
  handler_running_ = false;
  if (req_cancel_) {
    req_cancel_();
    req_cancel_ = nullptr;
  }
  FinishAnswer();
}

void Connection::FinishAnswer() {
  if (closed_) {
    MaybeFinish();
    return;
  }
  if (w_.head_sent_ && w_.broken_) {
    HardClose();
    return;
  }
  if (w_.status_ == 0) w_.status_ = 200;
  bool close = !keep_alive_ || peer_gone_ || core_.shutting_down.load();
  out_.clear();
  out_body_ = {};
  if (!w_.head_sent_) {
    w_.AppendHead(out_, false, close);
    if (w_.BodyAllowed() && !w_.head_request_) {
      if (w_.body_.size() <= 4096) {
        out_.append(w_.body_);
      } else {
        out_body_ = w_.body_;
      }
    }
    SetDeadline(core_.opts.write_timeout);
  } else {
    w_.AppendPendingBody(out_);
    if (w_.chunked_) out_.append("0\r\n\r\n");
    if (!w_.chunked_ && w_.declared_length_ >= 0 &&
        w_.streamed_bytes_ != static_cast<uint64_t>(w_.declared_length_)) {
      close = true;  // the declared length was not met: the close marks the end
    }
    SetDeadline(w_.write_timeout_);
  }
  close_after_write_ = close || w_.close_after_;
  phase_ = Phase::kWriting;
  std::array<asio::const_buffer, 2> bufs{asio::buffer(out_), asio::buffer(out_body_)};
  asio::async_write(socket_, bufs,
                    [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                      self->OnWritten(ec);
                    });
}

void Connection::OnWritten(const boost::system::error_code& ec) {
  ClearDeadline();
  if (closed_) {
    MaybeFinish();
    return;
  }
  if (ec) {
    HardClose();
    return;
  }
  // Shutdown may have begun while the answer was being written.
  if (close_after_write_ || core_.shutting_down.load()) {
    LingerClose();
    return;
  }
  NextRequest();
}

void Connection::NextRequest() {
  req_.Reset();
  if (req_.body.capacity() > kKeepBufferBytes) std::string().swap(req_.body);
  streaming_ = false;
  parser_.emplace(req_, core_.opts.max_header_bytes);
  if (!reading_ && in_.size() == 0 && in_.capacity() > kKeepBufferBytes) in_.shrink_to_fit();
  if (!reading_ && in_.size() > 0) {
    phase_ = Phase::kReadHeader;
    request_start_ = Clock::now();
    SetDeadline(core_.opts.read_header_timeout);
    Parse();
    return;
  }
  phase_ = Phase::kIdle;
  SetDeadline(core_.opts.idle_timeout.count() > 0 ? core_.opts.idle_timeout
                                                  : core_.opts.read_timeout);
  ReadMore();
}

void Connection::WriteRawAndClose(std::string_view text) {
  phase_ = Phase::kWriting;
  close_after_write_ = true;
  out_.assign(text);
  SetDeadline(core_.opts.write_timeout);
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                      self->OnWritten(ec);
                    });
}

void Connection::LingerClose() {
  if (core_.shutting_down.load() || peer_gone_) {
    HardClose();
    return;
  }
  phase_ = Phase::kLingering;
  boost::system::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  deadline_ = Clock::now() + kLingerTime;
  if (!reading_) in_.consume(in_.size());
  ReadMore();
}

void Connection::HardClose() {
  if (closed_) return;
  closed_ = true;
  phase_ = Phase::kClosed;
  boost::system::error_code ec;
  socket_.close(ec);
  if (req_cancel_) req_cancel_();
  MaybeFinish();
}

void Connection::MaybeFinish() {
  if (!closed_ || handler_running_ || finished_) return;
  finished_ = true;
  loop_.conns.erase(self_in_loop_);
  core_.ConnectionDone();
}

void Connection::OnWatchdog(Clock::time_point now) {
  if (closed_ || now < deadline_) return;
  timed_out_ = true;
  HardClose();
}

void Connection::OnShutdown() {
  if (closed_) return;
  if (phase_ == Phase::kIdle || phase_ == Phase::kLingering) {
    HardClose();
    return;
  }
  if (streaming_ && req_cancel_) req_cancel_();
}

base::Status Connection::FlushFromWorker(std::string& bytes, std::chrono::nanoseconds timeout) {
  std::unique_lock lock(flush_mu_);
  flush_done_ = false;
  flush_error_.reset();
  asio::post(loop_.io, [self = shared_from_this(), &bytes, timeout] {
    self->StartFlushWrite(&bytes, timeout);
  });
  flush_cv_.wait(lock, [&] { return flush_done_; });
  if (flush_error_) return base::Fail(*flush_error_);
  return base::Ok();
}

void Connection::StartFlushWrite(std::string* bytes, std::chrono::nanoseconds timeout) {
  if (closed_) {
    CompleteFlush(asio::error::not_connected);
    return;
  }
  streaming_ = true;
  // A stream that starts while the server shuts down is told to end at once.
  if (core_.shutting_down.load() && req_cancel_) req_cancel_();
  SetDeadline(timeout);
  asio::async_write(socket_, asio::buffer(*bytes),
                    [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                      if (!self->closed_) self->ClearDeadline();
                      self->CompleteFlush(ec);
                    });
}

void Connection::CompleteFlush(const boost::system::error_code& ec) {
  std::lock_guard lock(flush_mu_);
  if (ec) flush_error_ = WriteError(ec, timed_out_);
  flush_done_ = true;
  flush_cv_.notify_all();
}

}  // namespace http
