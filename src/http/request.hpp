// Request: one parsed HTTP request as a handler sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "http/headers.hpp"

namespace http {

// Request bodies are read up to this many bytes (1 MiB) plus one, so that a reader can tell an
// over-long body from one of exactly the limit.
inline constexpr size_t kMaxBodyBytes = 1 << 20;
inline constexpr size_t kBodyReadCap = kMaxBodyBytes + 1;

using QueryParams = std::vector<std::pair<std::string, std::string>>;

class Request {
 public:
  std::string method;     // as sent, e.g. "GET"
  std::string target;     // the request target as sent ("/a%20b?x=1")
  std::string path;       // percent-decoded path ("/a b")
  std::string raw_path;   // path as sent, still escaped ("/a%20b")
  std::string raw_query;  // query as sent, without "?" ("x=1")
  int version = 11;       // 10 for HTTP/1.0, 11 for HTTP/1.1
  Headers headers;
  // At most kBodyReadCap bytes of the body.
  std::string body;
  // The declared or actual body is larger than kMaxBodyBytes; the connection closes after the
  // answer.
  bool body_too_large = false;
  // The declared Content-Length; 0 also without Content-Length and Transfer-Encoding (no body),
  // -1 for a chunked body.
  int64_t content_length = -1;
  std::string remote_addr;  // "127.0.0.1:54321"
  std::string host;         // Host header (or the host of an absolute target)
  // Cancelled when the client is gone (best effort) and, for streaming answers, when the server
  // shuts down. Handlers may replace it with a derived context.
  base::Context ctx = base::Context::Background();

  // Value of the {name} segment that the router matched, or "".
  std::string_view PathValue(std::string_view name) const;
  void SetPathValue(std::string_view name, std::string value);

  // Query parameters in order; "+" is a blank and pairs with invalid escapes are skipped.
  const QueryParams& Query() const;
  // First value of the parameter, or "".
  std::string QueryValue(std::string_view name) const;
  std::vector<std::string> QueryValues(std::string_view name) const;

  // First cookie of that name.
  std::optional<std::string> Cookie(std::string_view name) const;

  // A copy of this request with another context.
  Request WithContext(base::Context c) const;

  // Splits and decodes a request target into path, raw_path and raw_query; false when the target
  // is not a valid origin-form or absolute-form target.
  bool SetTarget(std::string_view t);

  // Clears every member (keeping capacity) for the next request on a connection.
  void Reset();

 private:
  std::vector<std::pair<std::string, std::string>> path_values_;
  mutable std::optional<QueryParams> query_;
};

// Go-style query parsing: pairs split on "&", key and value split on the first "=", "+" as
// blank; a pair with a malformed escape or a ";" in its key is skipped.
QueryParams ParseQuery(std::string_view raw);

}  // namespace http
