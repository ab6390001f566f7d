// Server's lifecycle below the assembly: the router, the outbound clients, and waiting for the
// stop and close sequences.
#include "clientserver/server.hpp"

#include "ent/client.hpp"
#include "http/router.hpp"

namespace clientserver {

std::shared_ptr<const http::Router> Server::Handler() const {
  return mux;
}

void Server::ensureHTTPClients() {
  std::lock_guard lock(httpClientsMu);
  if (httpClient && streamClient) return;
  auto fresh = httpclient::newHTTPClients();
  if (!httpClient) httpClient.emplace(std::move(fresh.httpClient));
  if (!streamClient) streamClient.emplace(std::move(fresh.streamClient));
}

base::Status Server::Stop(const base::Context& ctx) {
  startStop();
  if (!stopDone->Wait(ctx)) return base::Fail(*ctx.Err());
  return stopErr;
}

void Server::startClose() {
  std::call_once(closeOnce, [this] {
    if (!closeDone) closeDone = std::make_shared<CompletionSignal>();
    closer = std::jthread([this](std::stop_token stop) {
      // Waits for the stop sequence however long it takes, unless ~Server gives up on it.
      auto [ctx, cancel] = base::Context::Background().WithCancel();
      std::stop_callback abandon(stop, cancel);
      base::ErrorList errs;
      errs.Add(Stop(ctx));
      errs.Add(shutdownPackageManager(ctx));
      if (db) errs.Add(db->Close());
      closeErr = errs.Result();
      closeDone->Fire();
    });
  });
}

base::Status Server::CloseContext(const base::Context& ctx) {
  startClose();
  if (!closeDone->Wait(ctx)) return base::Fail(*ctx.Err());
  return closeErr;
}

}  // namespace clientserver
