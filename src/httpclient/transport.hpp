// Transport: sends one HTTP exchange over libcurl, without following redirects, and keeps idle
// connections for reuse. Safe for use by any number of threads at once.
//
// Connections live in a pool of curl handles: an exchange takes a handle (the most recently used
// one first, so sequential calls from any thread reuse its connections) and gives it back when
// its response is finished. At most max_idle_conns_per_host handles are kept idle, each keeping
// at most max_idle_conns / max_idle_conns_per_host connections, which bounds idle connections per
// host and in total. Idle connections close after idle_conn_timeout: libcurl checks their age
// when a handle is used again, and handles idle that long are closed as the pool is used.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/context.hpp"
#include "base/error.hpp"
#include "httpclient/message.hpp"

namespace httpclient {

class CurlPool;

struct TransportOptions {
  // Name resolution, TCP connect and TLS handshake together (libcurl measures them as one).
  std::chrono::milliseconds dial_timeout{5000};
  // From the end of the request to the end of the answer's head.
  std::chrono::milliseconds response_header_timeout{10000};
  std::chrono::seconds keep_alive{30};
  std::chrono::milliseconds expect_continue_timeout{1000};
  int max_idle_conns = 100;
  int max_idle_conns_per_host = 10;
  std::chrono::seconds idle_conn_timeout{90};
};

class Transport {
 public:
  using TimePoint = base::Context::TimePoint;

  explicit Transport(TransportOptions options = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends the request and waits for the answer's head. A method, header name or header value
  // that could break the request (CR, LF, NUL, ...) is refused before anything is sent. The
  // exchange, body reads included, ends with the context or at the deadline, whichever comes first.
  // Proxies come from the standard environment variables; loopback hosts are always reached
  // directly. Without its own "Accept-Encoding" (and without "Range", and not for HEAD) the request
  // asks for gzip, and a gzip answer is then decoded, its "Content-Encoding" and "Content-Length"
  // dropped. A request that is not idempotent goes on a new connection and is never resent.
  base::Result<Response> RoundTrip(const base::Context& ctx, const Request& req,
                                   std::optional<TimePoint> deadline);

  const TransportOptions& options() const { return options_; }

 private:
  TransportOptions options_;
  std::shared_ptr<CurlPool> pool_;
};

}  // namespace httpclient
