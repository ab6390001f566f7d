// Connection: one accepted TCP connection of a Server, driven by its I/O loop.
//
// From accept to close: the connection reads a request's head and then its body (kReadHeader,
// kReadBody), each under its deadline, and answers a malformed or oversized head at once, then
// closes. A complete request goes where its route says (Lane): cheap handlers run inline on the
// I/O thread, the others on the worker pool (kHandling) or, for long-lived streams, in the stream
// lane (kStreaming; a full lane is answered inline). A route may count its requests in a share of
// the pool (one user's); a request waiting for a place of its share is in kHandling too, holds no
// worker, and is not run at all when its client has gone by the time a place is free. While a
// worker handles it, one read watches the socket; bytes of a next request wait in the buffer. A
// handler's Flush sends the head and body so far from the worker through the loop, which makes
// the answer a stream (kStreaming).
// When the handler returns, the answer's last bytes are written (kWriting, or kWritingLast when
// the connection closes after them); then the next request is read (kIdle), or the send side is
// shut and unread input is drained for a moment (kLingering) before the socket closes. Closing
// (HardClose) cancels the handler's context; a connection whose handler still runs waits for it
// (kClosed) before it leaves its loop (kDone).
//
// The peer going away shows as a failed read and is handled in one place, PeerGone: a handler
// still running has its context cancelled, so a streamed answer ends at its next wait or write
// (a write to the dead socket fails, which breaks the stream and drops the connection); an answer
// being written is finished (or fails) first, and the connection then closes without lingering;
// in any other state it closes at once.
//
// Shutdown closes idle and lingering connections at once and cancels streams; the others close
// after their answer. The watchdog closes any connection past its deadline.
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

#include "http/connection_writer.hpp"
#include "http/request.hpp"
#include "http/request_parser.hpp"
#include "http/server_core.hpp"

namespace http {

class Connection : public std::enable_shared_from_this<Connection>, private StreamSink {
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
  // The last three are the closed states (IsClosed).
  enum class State {
    kIdle,         // between requests: waits for the next one (idle deadline)
    kReadHeader,   // reads a request's head (read-header deadline)
    kReadBody,     // reads its body (read deadline, counted from the head's first byte)
    kHandling,     // a worker runs the handler (no deadline)
    kStreaming,    // likewise, for a streaming route or an answer that was flushed: shutdown
                   // cancels it (each write has the stream's write deadline)
    kWriting,      // writes the answer's last bytes, then reads the next request (write deadline)
    kWritingLast,  // likewise, then closes
    kLingering,    // answer sent and send side shut: drains input, then closes (short deadline)
    kClosed,       // socket closed while a worker still runs the handler: waits for it
    kTimedOut,     // likewise, closed by the watchdog: the handler's writes fail as timeouts
    kDone,         // left the loop; only completions still due hold it
  };
  // Where a request's handler runs, by its route's options.
  enum class Lane { kInline, kPool, kStreams };
  static Lane LaneFor(const Router::Match& m);
  // The read side beside the state: at most one read is outstanding, and a read that failed
  // (end of stream or error) means the peer has gone; the socket is not read again.
  enum class Reading { kNone, kPending, kPeerGone };

  // Every change of state: sets the new state's deadline and does what entering it means.
  // `write_timeout` is the deadline of kWriting and kWritingLast.
  void Enter(State next, std::chrono::nanoseconds write_timeout = {});
  bool IsClosed() const { return state_ >= State::kClosed; }
  bool HandlerRunning() const;

  void ReadMore();
  void OnRead(const boost::system::error_code& ec, size_t n);
  void PeerGone();
  void Parse();
  void OnHeaderDone();
  void Dispatch();
  // Runs h on the I/O thread; true when it answered.
  bool RunInline(const Handler& h, ConnectionWriter::Setup setup);
  // Hands h to the lane's workers, within the named share of the pool when `share` is not empty;
  // a full stream lane or share is answered by `refused`, inline.
  void Submit(Lane lane, const Handler& h, const Handler& refused, ConnectionWriter::Setup setup,
              const std::string& share);
  // Runs h; a handler that throws is logged and its answer abandoned.
  void RunHandler(const Handler& h);
  void OnHandlerDone();
  void FinishAnswer();
  void OnWritten(const boost::system::error_code& ec);
  void NextRequest();
  void WriteRawAndClose(std::string_view text);
  void CancelHandler();
  void SetDeadline(std::chrono::nanoseconds d);
  void ClearDeadline() { deadline_ = Clock::time_point::max(); }

  // StreamSink: a worker's Flush writes through the loop and waits for the result.
  bool ShuttingDown() const override;
  base::Status WriteFromWorker(std::string& bytes, std::chrono::nanoseconds timeout) override;
  void StartFlushWrite(std::string* bytes, std::chrono::nanoseconds timeout);
  void CompleteFlush(const boost::system::error_code& ec);

  Server::Core& core_;
  IoLoop& loop_;
  tcp::socket socket_;
  std::list<Connection*>::iterator self_in_loop_;
  std::string remote_addr_;

  State state_ = State::kReadHeader;
  Reading reading_ = Reading::kNone;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point request_start_{};

  boost::beast::flat_buffer in_;
  Request req_;
  std::optional<RequestParser> parser_;
  ConnectionWriter w_{*this};
  std::function<void()> req_cancel_;  // cancels the context of the handler running on a worker
  std::string out_;
  std::string_view out_body_;

  // A worker's Flush waits here for its write's result, set on the loop thread.
  std::mutex flush_mu_;
  std::condition_variable flush_cv_;
  std::optional<base::Status> flush_result_;
};

}  // namespace http
