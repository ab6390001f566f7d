/*
 * Collects a handler's status, headers and body and turns them into the bytes of an HTTP/1.x
 * answer. Reset starts each answer and Finish ends it. Without a Flush the whole body waits in
 * memory and Finish sends it with its exact length; the first Flush sends the head early, fixes
 * the framing and makes the answer a stream, whose later pieces follow that framing. Once the head
 * is out a failure can no longer be replaced by an error page, so it marks the answer broken and
 * the connection has to be dropped.
 */
#include "http/connection_writer.hpp"

#include <charconv>
#include <ctime>

#include "base/strings.hpp"

namespace http {
namespace {

// A streamed answer's buffered body is sent once it reaches this size.
constexpr size_t kStreamBufferBytes = 32 * 1024;
// A body buffer grown past this is given back between answers.
constexpr size_t kKeepBufferBytes = 64 * 1024;

// The Date field value, formatted once per second per thread.
std::string_view HttpDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Each thread has its own buffer, so no lock is needed, but the returned view must be copied
  // before a later call on the same thread rewrites it.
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
  // The largest 64-bit value has 20 decimal digits, so the conversion always fits and its error
  // code needs no check.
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

// The fields this writer produces itself. AppendHead reads the handler's Content-Length and
// Connection as hints and copies none of the three through, so the head cannot contradict the
// body's real framing.
bool IsFramingField(std::string_view name) {
  return base::EqualFoldASCII(name, "Content-Length") ||
         base::EqualFoldASCII(name, "Transfer-Encoding") ||
         base::EqualFoldASCII(name, "Connection");
}

}  // namespace

void ConnectionWriter::Reset(const Setup& setup) {
  setup_ = setup;
  headers_.Clear();
  status_ = 0;
  // Clearing keeps the capacity for the next answer; the swap frees a buffer that one large answer
  // has blown up.
  if (body_.capacity() > kKeepBufferBytes) {
    std::string().swap(body_);
  } else {
    body_.clear();
  }
  head_sent_ = false;
  chunked_ = false;
  broken_ = false;
  close_after_ = false;
  declared_length_ = -1;
  streamed_bytes_ = 0;
  head_request_bytes_ = 0;
  write_timeout_ = setup.write_timeout;
  flush_out_.clear();
}

void ConnectionWriter::Abandon() {
  if (head_sent_) {
    broken_ = true;  // part of the answer is out: the connection is dropped
    return;
  }
  Setup setup = setup_;
  setup.keep_alive = false;
  // Reset takes the timeout from the setup, so the value now in force is carried over in the copy.
  setup.write_timeout = write_timeout_;
  Reset(setup);
  Error(*this, "Internal Server Error", 500);
}

void ConnectionWriter::WriteHeader(int status) {
  // The first status wins. Nonzero also means "answered", which Connection::RunInline relies on,
  // so an invalid code becomes 500 rather than staying unset.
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
  // A HEAD answer has no body, but the bytes are counted so that Finish can state the length.
  if (setup_.head_request) {
    head_request_bytes_ += data.size();
    return true;
  }
  if (!BodyAllowed()) return true;
  body_.append(data);
  // Only a started stream is flushed by size; the result can be ignored because a failure shows in
  // broken_.
  if (head_sent_ && body_.size() >= kStreamBufferBytes) (void)Flush();
  return !broken_;
}

base::Status ConnectionWriter::Flush() {
  // WriteFromWorker posts the write to the loop and waits for it. An inline handler runs on the
  // loop's own thread and would wait for itself forever.
  if (setup_.run_inline) {
    return base::Fail(base::ErrorKind::Unavailable, "http: flush is not supported inline");
  }
  if (broken_) return base::Fail(base::ErrorKind::Network, "http: connection is broken");
  if (status_ == 0) status_ = 200;
  flush_out_.clear();
  if (!head_sent_) {
    bool close = !setup_.keep_alive || sink_.ShuttingDown();
    AppendHead(flush_out_, true, close);
    head_sent_ = true;
  }
  AppendPendingBody(flush_out_);
  if (flush_out_.empty()) return base::Ok();
  // Blocks until the loop has finished the write, which reads straight from flush_out_, so the
  // buffer must not change before this returns.
  auto st = sink_.WriteFromWorker(flush_out_, write_timeout_);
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
    // A negative or unreadable length becomes -1, the same as none declared.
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
  } else if (setup_.head_request) {
    // For HEAD, zero counted bytes may just mean that the handler skipped the body, so no length
    // is claimed then.
    if (declared_length_ >= 0) {
      content_length(static_cast<uint64_t>(declared_length_));
    } else if (!streaming && head_request_bytes_ > 0) {
      content_length(head_request_bytes_);
    }
  } else if (!streaming) {
    // The real size replaces a declared one: a handler that announces 10 bytes and writes 7 sends
    // "Content-Length: 7".
    content_length(body_.size());
  } else if (declared_length_ >= 0) {
    content_length(static_cast<uint64_t>(declared_length_));
  } else if (setup_.version >= 11) {
    out.append("Transfer-Encoding: chunked\r\n");
    chunked_ = true;
  } else {
    close_after_ = true;  // HTTP/1.0 stream without a length: the close ends the body
  }

  // HTTP/1.1 connections persist unless told otherwise, while a 1.0 client has to be told that
  // this one stays open.
  if (close || close_after_) {
    out.append("Connection: close\r\n");
    close_after_ = true;
  } else if (setup_.version < 11) {
    out.append("Connection: keep-alive\r\n");
  }
  out.append("\r\n");
}

void ConnectionWriter::AppendPendingBody(std::string& out) {
  // An empty chunk would read as the end of a chunked body, so nothing is written.
  if (body_.empty()) return;
  streamed_bytes_ += body_.size();
  if (chunked_) {
    // The chunk size is in hex and leaves out the line breaks: 32768 bytes are announced as
    // "8000".
    AppendHex(out, body_.size());
    out.append("\r\n");
    out.append(body_);
    out.append("\r\n");
  } else {
    out.append(body_);
  }
  body_.clear();
}

ConnectionWriter::Ending ConnectionWriter::Finish(std::string& out, std::string_view& body,
                                                  bool close) {
  if (head_sent_ && broken_) return {.broken = true, .streamed = true, .close = true};
  if (status_ == 0) status_ = 200;
  close = close || !setup_.keep_alive;
  out.clear();
  body = {};
  bool streamed = head_sent_;
  if (!streamed) {
    AppendHead(out, false, close);
    if (BodyAllowed() && !setup_.head_request) {
      // A small body is copied behind the head to travel in one buffer. A larger one is handed out
      // as a view into body_, valid until the next Reset or write changes it.
      if (body_.size() <= 4096) {
        out.append(body_);
      } else {
        body = body_;
      }
    }
  } else {
    AppendPendingBody(out);
    // The zero-sized chunk tells the client that the body is complete, so the connection can carry
    // another answer.
    if (chunked_) out.append("0\r\n\r\n");
    // If 100 bytes were declared and 60 sent, a client on an open connection would take the next
    // answer's first 40 bytes for the rest of this body.
    if (!chunked_ && declared_length_ >= 0 &&
        streamed_bytes_ != static_cast<uint64_t>(declared_length_)) {
      close = true;  // the declared length was not met: the close marks the end
    }
  }
  return {.broken = false, .streamed = streamed, .close = close || close_after_};
}

}  // namespace http
