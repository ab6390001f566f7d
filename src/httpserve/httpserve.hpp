// Serve-and-shutdown frame: listens, serves until the run context (or the stop signal) is done
// or serving ends, then shuts down in a fixed order under one shared deadline:
// listener close, before hook, graceful shutdown (hard close if it fails), wait for serving to
// end (hard close at the deadline), after hook. Every step's error is collected in that order
// and the collected errors are joined.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "base/context.hpp"
#include "base/error.hpp"
#include "http/listener.hpp"
#include "http/server.hpp"

namespace httpserve {

// A shutdown step; gets a context carrying the shutdown deadline.
using Hook = std::function<base::Status(const base::Context&)>;

// Listens on TCP at server.Addr(), then serves and shuts down through RunListener. A failed
// listen runs both hooks (closeAfterListenFailure) and returns the listen error joined with
// their errors.
base::Status Run(const base::Context& ctx, http::Server& server,
                 std::chrono::nanoseconds shutdown_timeout,
                 std::optional<base::Context> stop_signal, Hook before_hook, Hook after_hook);

// As Run, on a listener the caller made; the listener is closed on every path.
base::Status RunListener(const base::Context& ctx, http::Server& server, http::Listener listener,
                         std::chrono::nanoseconds shutdown_timeout,
                         std::optional<base::Context> stop_signal, Hook before_hook,
                         Hook after_hook);

// Runs the before hook, then the after hook, under one fresh deadline of shutdown_timeout and
// joins their (unfiltered) errors. The stop signal is accepted and not used.
base::Status closeAfterListenFailure(std::chrono::nanoseconds shutdown_timeout,
                                     std::optional<base::Context> stop_signal, Hook before_hook,
                                     Hook after_hook);

// The error filters: the server-closed and closed-network results count as success; any other
// result passes unchanged. (Both filters behave the same.)
base::Status normalizeServeError(base::Status s);
base::Status normalizeCloseError(base::Status s);

}  // namespace httpserve
