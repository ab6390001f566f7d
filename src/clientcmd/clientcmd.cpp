#include "clientcmd/clientcmd.hpp"

#include <malloc.h>

#include "base/log.hpp"
#include "clientcmd/signals.hpp"
#include "clientserver/frame/config.hpp"
#include "clientserver/server.hpp"
#include "http/server.hpp"
#include "httpserve/httpserve.hpp"

namespace clientcmd {

std::function<base::Status(const base::Context&)> runStep = Run;

base::Status Run(const base::Context& ctx) {
  clientserver::Config cfg = clientserver::LoadConfig();
  if (auto st = cfg.Validate(); !st) {
    return base::Fail(base::Error::Wrap("validate client config: ", st.error()));
  }
  auto server = clientserver::Server::New(cfg);
  if (!server) return base::Fail(base::Error::Wrap("create client: ", server.error()));
  std::shared_ptr<clientserver::Server> service = *server;
  // What start-up freed (the database pages it read, its upgrade and clean-up work) goes back to
  // the system instead of staying in the heap of an idle service.
  malloc_trim(0);

  http::ServerOptions opts;
  opts.addr = cfg.Addr;
  opts.handler = service->Handler();
  opts.read_header_timeout = cfg.ReadHeaderTimeout;
  opts.read_timeout = cfg.ReadTimeout;
  opts.write_timeout = cfg.WriteTimeout;
  opts.idle_timeout = cfg.IdleTimeout;
  opts.max_header_bytes = static_cast<size_t>(cfg.MaxHeaderBytes);
  // Event streams open at once; each holds a thread of the stream lane, its browser connection
  // and one connection to its source.
  opts.max_streams = 256;
  // Each user's requests that wait on sources or the platform take at most the default share of
  // the workers (http::WorkerShare); the rest of the pool stays free for the others.
  http::Server http_server(opts);

  base::LogLine("Pindle Private Store client listening on " + cfg.Addr);
  return httpserve::Run(
      ctx, http_server, cfg.ShutdownTimeout, std::nullopt,
      [service](const base::Context& c) { return service->Stop(c); },
      [service](const base::Context& c) { return service->CloseContext(c); });
}

int Execute() {
  // Worker threads come and go with the load; without a bound glibc gives each its own
  // allocator arena, and the memory freed in them stays with the process.
  mallopt(M_ARENA_MAX, 4);
  SignalBinding binding;
  base::Status st = runStep(binding.context());
  if (!st) {
    base::LogLine("Store client stopped: " + st.error().message());
    return 1;
  }
  return 0;
}

}  // namespace clientcmd
