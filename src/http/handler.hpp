// Handler: the function that answers one request.
#pragma once

#include <functional>
#include <string>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace http {

// Runs on the server's worker pool unless its route is registered to run inline.
using Handler = std::function<void(ResponseWriter&, Request&)>;

struct RouteOptions {
  // Run directly on the I/O thread: only for cheap handlers that never block (health check,
  // static files). Such a handler must not call Flush.
  bool run_inline = false;
  // A long-lived streamed answer (an event stream): runs in the server's stream lane, whose own
  // cap (ServerOptions::max_streams) keeps open streams from taking the threads of other
  // requests. A request that finds the lane full gets `lane_full`'s answer.
  bool streaming = false;
  // Answers a streaming request when the lane is full; runs inline, so it must be cheap. Unset:
  // a plain-text 503 "503 too many open streams".
  Handler lane_full = nullptr;
  // Tried first on the I/O thread, so it must be cheap and never block: when it writes an answer,
  // that is the answer; when it leaves the answer unwritten (no WriteHeader, no Write), the
  // route's handler runs as usual. For answers that can often be given from memory.
  Handler inline_first = nullptr;
  // For handlers that wait on other services (ordinary routes only): names the share of the
  // worker pool that the request counts in (ServerOptions::share), so that the requests of one
  // name (a user) take at most that share of the workers; a request waiting for a place holds
  // none. Runs on the I/O thread before the handler, so it must be cheap and never block; an
  // empty name counts in no share.
  std::function<std::string(const Request&)> share = nullptr;
  // Answers a request whose share has every waiting place taken as well; runs inline, so it
  // must be cheap. Unset: a plain-text 503 "503 too many requests".
  Handler share_full = nullptr;
};

}  // namespace http
