// ConnectionWriter: the ResponseWriter of one connection, reused for each request on it. It owns
// the answer's framing (status line, Content-Length or chunks, Connection: close) and decides
// whether the answer ends the connection; the connection owns the socket and hands it the bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/response_writer.hpp"

namespace http {

// What the writer needs of its connection: the writes of a handler's Flush.
class StreamSink {
 public:
  // True once the server shuts down: a stream that starts then announces its close.
  virtual bool ShuttingDown() const = 0;
  // Writes the bytes on the connection's I/O thread; the calling worker blocks until they are
  // written, the write failed, or the timeout passed.
  virtual base::Status WriteFromWorker(std::string& bytes, std::chrono::nanoseconds timeout) = 0;

 protected:
  ~StreamSink() = default;
};

class ConnectionWriter final : public ResponseWriter {
 public:
  explicit ConnectionWriter(StreamSink& sink) : sink_(sink) {}

  Headers& Header() override { return headers_; }
  void WriteHeader(int status) override;
  bool Write(std::string_view data) override;
  base::Status Flush() override;
  bool Flushed() const override { return head_sent_; }
  int Status() const override { return status_; }
  void SetWriteTimeout(std::chrono::nanoseconds timeout) override { write_timeout_ = timeout; }

  // ---- for the connection ----

  struct Setup {
    bool head_request = false;
    bool run_inline = false;                    // on the I/O thread: Flush is refused
    int version = 11;                           // the request's HTTP version, 10 or 11
    bool keep_alive = true;                     // the request allows another request after it
    std::chrono::nanoseconds write_timeout{0};  // each streamed write's, until SetWriteTimeout
  };
  // Starts a new, empty answer.
  void Reset(const Setup& setup);
  // The handler threw: a stream already started is broken off; otherwise whatever it wrote
  // gives way to a 500 that closes the connection.
  void Abandon();

  struct Ending {
    bool broken;    // the stream failed (or was broken off): drop the connection, write nothing
    bool streamed;  // the head went out with a Flush: the bytes are the stream's end
    bool close;     // the connection closes after these bytes
  };
  // The bytes that end the answer, in out and then body (a large buffered body is not copied:
  // body views it, valid until the next Reset). `close` is the connection's own reason to close
  // (peer gone, shutdown).
  Ending Finish(std::string& out, std::string_view& body, bool close);
  // The deadline of each write of a streamed answer.
  std::chrono::nanoseconds StreamWriteTimeout() const { return write_timeout_; }

 private:
  bool BodyAllowed() const;
  // Appends the status line and header fields. `streaming` selects chunked framing (or the
  // declared length); otherwise Content-Length is the buffered body's size.
  void AppendHead(std::string& out, bool streaming, bool close);
  // Moves the buffered body into out, framed as a chunk when chunked.
  void AppendPendingBody(std::string& out);

  StreamSink& sink_;
  Setup setup_;
  Headers headers_;
  int status_ = 0;
  std::string body_;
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

}  // namespace http
