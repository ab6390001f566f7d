// Server: an HTTP/1.1 server. A few I/O threads parse requests and write answers; handlers run
// on an elastic worker pool (or inline on the I/O thread for routes registered so), within a
// share per name (user) for routes that name one, and streamed answers of streaming routes in a
// capped lane of their own.
//
//   auto router = std::make_shared<http::Router>();
//   router->Handle("GET /healthz", healthz, {.run_inline = true});
//   http::Server server({.addr = "127.0.0.1:8090", .handler = router});
//   auto listener = http::Listener::Listen(ctx, server.Addr());
//   std::thread t([&] { server.Serve(*listener); });
//   ...
//   server.Shutdown(deadline_ctx);
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "http/listener.hpp"
#include "http/router.hpp"
#include "http/server_errors.hpp"
#include "http/worker_pool.hpp"

namespace http {

struct ServerOptions {
  std::string addr;  // the address to listen on, "host:port"
  std::shared_ptr<const Router> handler;
  // Zero means no limit for each of the timeouts.
  std::chrono::nanoseconds read_header_timeout = std::chrono::seconds(5);
  // Whole request, header and body, from its first byte.
  std::chrono::nanoseconds read_timeout = std::chrono::seconds(30);
  // Writing an answer, from the moment its handler returned (never the handler's own work).
  std::chrono::nanoseconds write_timeout = std::chrono::seconds(60);
  // Waiting for the next request on a kept-alive connection.
  std::chrono::nanoseconds idle_timeout = std::chrono::seconds(120);
  // Default deadline of each socket write of a streamed answer (ResponseWriter::Flush).
  std::chrono::nanoseconds stream_write_timeout = std::chrono::seconds(30);
  // A larger request header block is answered 431.
  size_t max_header_bytes = 1 << 20;
  size_t io_threads = 0;  // 0: min(4, hardware threads)
  // Handlers of ordinary routes: threads are added while every one is busy, up to this cap,
  // so a handler that blocks never delays another request; idle ones end.
  size_t max_workers = 256;
  // The share of the workers that the requests of one name take on routes that name one
  // (RouteOptions::share); those beyond its waiting places get the route's share_full answer.
  WorkerShare share{};
  // Open streamed answers of routes marked streaming, in a lane of their own.
  size_t max_streams = 64;
  std::chrono::milliseconds worker_idle_timeout = std::chrono::seconds(10);
};

class Server {
 public:
  explicit Server(ServerOptions options);
  // Closes every connection (cancelling the contexts of running handlers), waits up to 5 s for
  // the handlers to return, then for the I/O threads. Handlers that do not return in time are
  // left running, with what they use, so that the process can still end.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& Addr() const;
  const ServerOptions& Options() const;

  // Accepts and serves connections until the listener is closed (the closed-network error) or
  // the server shuts down or closes (ServerClosedError). Takes over the listener.
  base::Status Serve(Listener listener);

  // Stops accepting, closes idle connections, cancels the contexts of streamed answers and waits
  // until every connection is done or ctx is done (then ctx's error; connections are left
  // alone). Succeeds at once when nothing is active, even with an expired ctx.
  base::Status Shutdown(const base::Context& ctx);

  // Stops accepting and closes every connection at once; does not wait for handlers.
  base::Status Close();

  struct Core;

 private:
  std::unique_ptr<Core> core_;
};

}  // namespace http
