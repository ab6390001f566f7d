#include "http/connection.hpp"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <exception>

#include "base/log.hpp"
#include "base/strings.hpp"

namespace http {
namespace {

namespace bhttp = boost::beast::http;

constexpr size_t kReadChunk = 16 * 1024;
constexpr size_t kKeepBufferBytes = 64 * 1024;
// After the answer of a connection that closes, unread input is drained this long before the
// socket is closed, so the client reads the answer instead of a reset.
constexpr auto kLingerTime = std::chrono::milliseconds(500);

// The answer when the server has no handler at all.
const Handler kNoRoute = [](ResponseWriter& w, Request&) { NotFound(w); };
// The answer of a streaming route without its own when the stream lane is full.
const Handler kLaneFull = [](ResponseWriter& w, Request&) {
  Error(w, "503 too many open streams", 503);
};
// The answer of a shared route without its own when its share has no place left.
const Handler kShareFull = [](ResponseWriter& w, Request&) {
  Error(w, "503 too many requests", 503);
};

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

Connection::Connection(Server::Core& core, IoLoop& loop, tcp::socket socket)
    : core_(core), loop_(loop), socket_(std::move(socket)) {}

Connection::~Connection() = default;

// ---- the state machine ----

void Connection::Enter(State next, std::chrono::nanoseconds write_timeout) {
  State prev = state_;
  state_ = next;
  const ServerOptions& o = core_.opts;
  switch (next) {
    case State::kIdle:
      SetDeadline(o.idle_timeout.count() > 0 ? o.idle_timeout : o.read_timeout);
      return;
    case State::kReadHeader:
      request_start_ = Clock::now();
      SetDeadline(o.read_header_timeout);
      return;
    case State::kReadBody:
      if (o.read_timeout.count() > 0) {
        deadline_ = request_start_ + std::chrono::duration_cast<Clock::duration>(o.read_timeout);
      } else {
        ClearDeadline();
      }
      return;
    case State::kHandling:
      ClearDeadline();
      return;
    case State::kStreaming:
      ClearDeadline();
      // A stream that starts while the server shuts down is told to end at once.
      if (core_.shutting_down.load()) CancelHandler();
      return;
    case State::kWriting:
    case State::kWritingLast:
      SetDeadline(write_timeout);
      return;
    case State::kLingering: {
      boost::system::error_code ec;
      socket_.shutdown(tcp::socket::shutdown_send, ec);
      deadline_ = Clock::now() + kLingerTime;
      if (reading_ != Reading::kPending) in_.consume(in_.size());
      ReadMore();
      return;
    }
    case State::kClosed:
    case State::kTimedOut:
    case State::kDone:
      if (prev < State::kClosed) {
        boost::system::error_code ec;
        socket_.close(ec);
        CancelHandler();
      }
      if (next == State::kDone) {
        loop_.conns.erase(self_in_loop_);
        core_.ConnectionDone();
      }
      return;
  }
}

bool Connection::HandlerRunning() const {
  return state_ == State::kHandling || state_ == State::kStreaming || state_ == State::kClosed ||
         state_ == State::kTimedOut;
}

void Connection::HardClose() {
  if (IsClosed()) return;
  Enter(HandlerRunning() ? State::kClosed : State::kDone);
}

void Connection::OnWatchdog(Clock::time_point now) {
  if (IsClosed() || now < deadline_) return;
  Enter(HandlerRunning() ? State::kTimedOut : State::kDone);
}

void Connection::OnShutdown() {
  switch (state_) {
    case State::kIdle:
    case State::kLingering:
      HardClose();
      return;
    case State::kStreaming:
      CancelHandler();
      return;
    default:
      return;  // closes after its answer
  }
}

void Connection::PeerGone() {
  switch (state_) {
    case State::kHandling:
    case State::kStreaming:
      // The handler is told; its answer then closes the connection (FinishAnswer), and a
      // stream's next write fails on the dead socket.
      CancelHandler();
      return;
    case State::kWriting:
    case State::kWritingLast:
      return;  // the write ends by itself; then the connection closes without lingering
    default:
      HardClose();
      return;
  }
}

void Connection::CancelHandler() {
  if (req_cancel_) req_cancel_();
}

void Connection::SetDeadline(std::chrono::nanoseconds d) {
  if (d.count() <= 0) {
    ClearDeadline();
  } else {
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(d);
  }
}

// ---- reading ----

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
  Enter(State::kReadHeader);
  parser_.emplace(req_, core_.opts.max_header_bytes);
  ReadMore();
}

void Connection::ReadMore() {
  if (reading_ == Reading::kPending || IsClosed()) return;
  if (reading_ == Reading::kPeerGone) {
    PeerGone();  // another read would only fail again
    return;
  }
  reading_ = Reading::kPending;
  socket_.async_read_some(in_.prepare(kReadChunk),
                          [self = shared_from_this()](const boost::system::error_code& ec,
                                                      size_t n) { self->OnRead(ec, n); });
}

void Connection::OnRead(const boost::system::error_code& ec, size_t n) {
  reading_ = ec ? Reading::kPeerGone : Reading::kNone;
  if (IsClosed()) return;
  if (ec) {
    PeerGone();
    return;
  }
  in_.commit(n);
  switch (state_) {
    case State::kLingering:
      in_.consume(in_.size());
      ReadMore();
      return;
    case State::kIdle:
      Enter(State::kReadHeader);
      Parse();
      return;
    case State::kReadHeader:
    case State::kReadBody:
      Parse();
      return;
    default:
      return;  // kept for the next request; no more reading until then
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
    if (state_ == State::kReadHeader && parser_->is_header_done()) OnHeaderDone();
    if (parser_->is_done()) {
      Dispatch();
      return;
    }
    if (n == 0) break;
  }
  if (state_ == State::kReadHeader && parser_->is_header_done()) OnHeaderDone();
  ReadMore();
}

void Connection::OnHeaderDone() {
  Enter(State::kReadBody);
  // A client that waits for permission to send its body gets it at once.
  if (req_.version >= 11 && !parser_->is_done() &&
      base::EqualFoldASCII(req_.headers.Get("Expect"), "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    boost::system::error_code ec;
    socket_.write_some(asio::buffer(kContinue.data(), kContinue.size()), ec);
  }
}

// ---- handling ----

Connection::Lane Connection::LaneFor(const Router::Match& m) {
  if (m.run_inline) return Lane::kInline;
  return m.streaming ? Lane::kStreams : Lane::kPool;
}

void Connection::Dispatch() {
  ClearDeadline();
  req_.remote_addr = remote_addr_;
  Router::Match m{&kNoRoute, true};
  if (core_.opts.handler) m = core_.opts.handler->Resolve(req_);
  ConnectionWriter::Setup setup{
      .head_request = req_.method == "HEAD",
      .run_inline = true,
      .version = req_.version,
      // A body not read to its end leaves nothing after it that can be parsed.
      .keep_alive = parser_->keep_alive() && !req_.body_too_large && parser_->is_done(),
      .write_timeout = core_.opts.stream_write_timeout,
  };
  Lane lane = LaneFor(m);
  if (lane == Lane::kInline) {
    RunInline(*m.handler, setup);
    FinishAnswer();
    return;
  }
  if (m.inline_first && RunInline(*m.inline_first, setup)) {
    FinishAnswer();
    return;
  }
  // Not answered inline: whatever inline_first set goes, and the route's handler runs as usual.
  // The router names a share only for pool routes.
  const Handler& refused = lane == Lane::kStreams ? (m.lane_full ? *m.lane_full : kLaneFull)
                                                  : (m.share_full ? *m.share_full : kShareFull);
  std::string share = m.share ? (*m.share)(req_) : std::string();
  Submit(lane, *m.handler, refused, setup, share);
}

bool Connection::RunInline(const Handler& h, ConnectionWriter::Setup setup) {
  setup.run_inline = true;
  w_.Reset(setup);
  req_.ctx = base::Context::Background();
  RunHandler(h);
  return w_.Status() != 0;
}

void Connection::Submit(Lane lane, const Handler& h, const Handler& refused,
                        ConnectionWriter::Setup setup, const std::string& share) {
  setup.run_inline = false;
  w_.Reset(setup);
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  req_.ctx = std::move(ctx);
  req_cancel_ = std::move(cancel);
  // A request that may have waited for a place of its share is dropped when its client has gone
  // meanwhile: nobody is left for its answer.
  bool may_wait = !share.empty();
  auto task = [self = shared_from_this(), &h, may_wait]() mutable {
    if (may_wait && self->req_.ctx.Done()) {
      self->w_.Abandon();
    } else {
      self->RunHandler(h);
    }
    Connection* c = self.get();
    asio::post(c->loop_.io, [self = std::move(self)] { self->OnHandlerDone(); });
  };
  bool taken = true;
  if (lane == Lane::kStreams) {
    taken = core_.streams.TrySubmit(std::move(task));
  } else if (share.empty()) {
    core_.pool.Submit(std::move(task));
  } else {
    taken = core_.pool.SubmitShared(share, std::move(task));
  }
  if (!taken) {
    req_cancel_ = nullptr;
    RunInline(refused, setup);  // the stream lane or the share is full: answered at once, here
    FinishAnswer();
    return;
  }
  // A streaming route ends at shutdown also while it waits for its first bytes.
  Enter(lane == Lane::kPool ? State::kHandling : State::kStreaming);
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
  w_.Abandon();
}

void Connection::OnHandlerDone() {
  CancelHandler();
  req_cancel_ = nullptr;
  if (IsClosed()) {
    Enter(State::kDone);  // closed while the handler ran: it was the last to hold on
    return;
  }
  FinishAnswer();
}

// ---- writing ----

void Connection::FinishAnswer() {
  bool close = reading_ == Reading::kPeerGone || core_.shutting_down.load();
  ConnectionWriter::Ending end = w_.Finish(out_, out_body_, close);
  if (end.broken) {
    Enter(State::kDone);  // part of a stream is out and the rest cannot follow: drop it
    return;
  }
  Enter(end.close ? State::kWritingLast : State::kWriting,
        end.streamed ? w_.StreamWriteTimeout() : core_.opts.write_timeout);
  std::array<asio::const_buffer, 2> bufs{asio::buffer(out_), asio::buffer(out_body_)};
  asio::async_write(socket_, bufs,
                    [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                      self->OnWritten(ec);
                    });
}

void Connection::WriteRawAndClose(std::string_view text) {
  out_.assign(text);
  Enter(State::kWritingLast, core_.opts.write_timeout);
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                      self->OnWritten(ec);
                    });
}

void Connection::OnWritten(const boost::system::error_code& ec) {
  if (IsClosed()) return;
  ClearDeadline();
  if (ec) {
    HardClose();
    return;
  }
  // Shutdown may have begun while the answer was being written.
  bool shutting_down = core_.shutting_down.load();
  if (state_ == State::kWriting && !shutting_down) {
    NextRequest();
  } else if (shutting_down || reading_ == Reading::kPeerGone) {
    HardClose();
  } else {
    Enter(State::kLingering);
  }
}

void Connection::NextRequest() {
  req_.Reset();
  if (req_.body.capacity() > kKeepBufferBytes) std::string().swap(req_.body);
  parser_.emplace(req_, core_.opts.max_header_bytes);
  bool read_pending = reading_ == Reading::kPending;
  if (!read_pending && in_.size() == 0 && in_.capacity() > kKeepBufferBytes) in_.shrink_to_fit();
  if (!read_pending && in_.size() > 0) {
    Enter(State::kReadHeader);
    Parse();
    return;
  }
  Enter(State::kIdle);
  ReadMore();
}

// ---- a worker's Flush ----

bool Connection::ShuttingDown() const {
  return core_.shutting_down.load();
}

base::Status Connection::WriteFromWorker(std::string& bytes, std::chrono::nanoseconds timeout) {
  std::unique_lock lock(flush_mu_);
  flush_result_.reset();
  asio::post(loop_.io, [self = shared_from_this(), &bytes, timeout] {
    self->StartFlushWrite(&bytes, timeout);
  });
  flush_cv_.wait(lock, [&] { return flush_result_.has_value(); });
  return std::move(*flush_result_);
}

void Connection::StartFlushWrite(std::string* bytes, std::chrono::nanoseconds timeout) {
  if (IsClosed()) {
    CompleteFlush(asio::error::not_connected);
    return;
  }
  Enter(State::kStreaming);
  SetDeadline(timeout);
  asio::async_write(socket_, asio::buffer(*bytes),
                    [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                      if (!self->IsClosed()) self->ClearDeadline();
                      self->CompleteFlush(ec);
                    });
}

void Connection::CompleteFlush(const boost::system::error_code& ec) {
  std::lock_guard lock(flush_mu_);
  if (ec) {
    flush_result_ = base::Fail(WriteError(ec, state_ == State::kTimedOut));
  } else {
    flush_result_ = base::Ok();
  }
  flush_cv_.notify_all();
}

}  // namespace http
