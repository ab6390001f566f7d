// Connection: one accepted TCP connection of a Server, driven by its I/O loop. It reads and
// parses requests, hands them to the handler (inline or on the worker pool), writes answers, and
// enforces the per-phase deadlines that the loop's watchdog checks.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/request.hpp"
#include "http/request_parser.hpp"
#include "http/response_writer.hpp"
#include "http/server_core.hpp"

namespace http {

class Connection;

// The ResponseWriter of a connection; reused for each request on it.
class ConnectionWriter final : public ResponseWriter {
 public:
  explicit ConnectionWriter(Connection& c) : conn_(c) {}

  Headers& Header() override { return headers_; }
  void WriteHeader(int status) override;
  bool Write(std::string_view data) override;
  base::Status Flush() override;
  bool Flushed() const override { return head_sent_; }
  int Status() const override { return status_; }
  void SetWriteTimeout(std::chrono::nanoseconds timeout) override { write_timeout_ = timeout; }

 private:
  friend class Connection;
  void Reset(bool head_request, bool run_inline, std::chrono::nanoseconds write_timeout);
  bool BodyAllowed() const;
  // Appends the status line and header fields. `streaming` selects chunked framing (or the
  // declared length); otherwise Content-Length is the buffered body's size.
  void AppendHead(std::string& out, bool streaming, bool close);
  // Moves the buffered body into out, framed as a chunk when chunked.
  void AppendPendingBody(std::string& out);

  Connection& conn_;
  Headers headers_;
  int status_ = 0;
  std::string body_;
  bool head_request_ = false;
  bool run_inline_ = false;
  bool head_sent_ = false;
  bool chunked_ = false;
  bool broken_ = false;
  bool close_after_ = false;
  int64_t declared_length_ = -1;
  uint64_t streamed_bytes_ = 0;
  uint64_t head_request_bytes_ = 0;  // body bytes a HEAD handler wrote (not sent)
  std::chrono::nanoseconds write_timeout_{0};
  std::string flush_out_;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(Server::Core& core, IoLoop& loop, tcp::socket socket);
  ~Connection();

  // Loop thread only, as are the functions below.
  void Start();
  void OnWatchdog(Clock::time_point now);
  // Shutdown began: close when idle, cancel a streamed answer's context.
  void OnShutdown();
  void HardClose();

 private:
  friend class ConnectionWriter;
  enum class Phase { kIdle, kReadHeader, kReadBody, kHandling, kWriting, kLingering, kClosed };

  void ReadMore();
  void OnRead(const boost::system::error_code& ec, size_t n);
  void Parse();
  void OnHeaderDone();
  void Dispatch();
  void RunHandler(const Handler& h);
  void OnHandlerDone();
  void FinishAnswer();
  void OnWritten(const boost::system::error_code& ec);
  void NextRequest();
  void WriteRawAndClose(std::string_view text);
  void LingerClose();
  void MaybeFinish();
  void SetDeadline(std::chrono::nanoseconds d);
  void ClearDeadline() { deadline_ = Clock::time_point::max(); }

  // Worker side of Flush: writes bytes on the loop and waits for the result.
  base::Status FlushFromWorker(std::string& bytes, std::chrono::nanoseconds timeout);
  void StartFlushWrite(std::string* bytes, std::chrono::nanoseconds timeout);
  void CompleteFlush(const boost::system::error_code& ec);

  Server::Core& core_;
  IoLoop& loop_;
  tcp::socket socket_;
  std::list<Connection*>::iterator self_in_loop_;
  std::string remote_addr_;

  Phase phase_ = Phase::kReadHeader;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point request_start_{};
  bool reading_ = false;
  bool closed_ = false;
  bool finished_ = false;
  bool handler_running_ = false;
  bool peer_gone_ = false;
  bool keep_alive_ = true;
  bool close_after_write_ = false;
  bool streaming_ = false;  // a streamed answer or a streaming route: shutdown cancels it
  bool timed_out_ = false;

  boost::beast::flat_buffer in_;
  Request req_;
  std::optional<RequestParser> parser_;
  ConnectionWriter w_{*this};
  std::function<void()> req_cancel_;
  std::string out_;
  std::string_view out_body_;

  std::mutex flush_mu_;
  std::condition_variable flush_cv_;
  bool flush_done_ = false;
  std::optional<base::Error> flush_error_;
};

}  // namespace http
