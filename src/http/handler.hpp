// Handler: the function that answers one request.
#pragma once

#include <functional>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace http {

// Runs on the server's worker pool unless its route is registered to run inline.
using Handler = std::function<void(ResponseWriter&, Request&)>;

struct RouteOptions {
  // Run directly on the I/O thread: only for cheap handlers that never block (health check,
  // static files). Such a handler must not call Flush.
  bool run_inline = false;
};

}  // namespace http
