// ResponseWriter: how a handler answers. Status and headers are sent with the first Flush or when
// the handler returns; until then the body is buffered and sent with a Content-Length.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.hpp"
#include "http/cookie.hpp"
#include "http/headers.hpp"

namespace http {

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // Header fields of the answer; changes after the head was sent have no effect.
  virtual Headers& Header() = 0;
  // Sets the status; the first call wins, later calls are ignored.
  virtual void WriteHeader(int status) = 0;
  // Appends body bytes (status 200 unless WriteHeader came first). False once the connection is
  // known to be broken.
  virtual bool Write(std::string_view data) = 0;
  // Sends the head and the bytes written so far at once and makes the answer a stream (chunked,
  // unless a Content-Length was set). Blocks until the bytes are written or the write deadline
  // (SetWriteTimeout) passes.
  virtual base::Status Flush() = 0;
  // True once Flush has sent the head.
  virtual bool Flushed() const = 0;
  // The status set so far (200 after a Write without WriteHeader), 0 before either.
  virtual int Status() const = 0;
  // Deadline for each write to the socket of a streamed answer (default 30 s).
  virtual void SetWriteTimeout(std::chrono::nanoseconds timeout) = 0;
};

// Adds a Set-Cookie field; a cookie with an invalid name is dropped.
void SetCookie(ResponseWriter& w, const Cookie& cookie);

// Plain-text error answer: Content-Type "text/plain; charset=utf-8", X-Content-Type-Options
// "nosniff", the text and a newline.
void Error(ResponseWriter& w, std::string_view text, int status);
// 404 "404 page not found".
void NotFound(ResponseWriter& w);

class Request;
// Redirect to url with the status (301, 302, ...). A relative url is resolved against the
// request's path; GET and HEAD answers carry a short HTML body.
void Redirect(ResponseWriter& w, const Request& r, std::string_view url, int status);

// "Not Found" for 404; "" for codes without a standard text.
std::string_view StatusText(int status);

}  // namespace http
