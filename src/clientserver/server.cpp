// Server's lifecycle below the assembly: the router, the outbound clients, and waiting for the
// stop and close sequences.
#include "clientserver/server.hpp"

#include <algorithm>
#include <chrono>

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

namespace {

// The most of a stop's time kept for recording and answering the platform installs that it cuts.
constexpr auto kCutReserve = std::chrono::seconds(1);

}  // namespace

base::Status Server::awaitEnding(CompletionSignal& done, const base::Status& result,
                                 const base::Context& ctx) {
  if (auto deadline = ctx.Deadline()) {
    auto left = std::max<base::Context::Clock::duration>(*deadline - base::Context::Clock::now(),
                                                         base::Context::Clock::duration::zero());
    auto reserve = std::min<base::Context::Clock::duration>(kCutReserve, left / 10);
    auto [until, release] = ctx.WithDeadline(*deadline - reserve);
    bool ended = done.Wait(until);
    release();
    if (ended) return result;
  } else if (done.Wait(ctx)) {
    return result;
  }
  // The time for platform work is up: what still runs is cut, and is recorded as cut.
  bool cut = platformInstalls.Count() > 0 || committedSaves.Count() > 0;
  stopService();
  if (!done.Wait(ctx)) return base::Fail(*ctx.Err());
  if (!cut) return result;
  base::ErrorList errs;
  errs.Add(ctx.Err().value_or(
      base::Error(base::ErrorKind::DeadlineExceeded, "context deadline exceeded")));
  errs.Add(result);
  return errs.Result();
}

base::Status Server::Stop(const base::Context& ctx) {
  startStop();
  return awaitEnding(*stopDone, stopErr, ctx);
}

void Server::startClose() {
  std::call_once(closeOnce, [this] {
    if (!closeDone) closeDone = std::make_shared<CompletionSignal>();
    closer = std::jthread([this](std::stop_token stop) {
      // Waits for the stop sequence however long it takes, unless ~Server gives up on it.
      auto [ctx, cancel] = base::Context::Background().WithCancel();
      std::stop_callback abandon(stop, cancel);
      base::ErrorList errs;
      // The stop admits no platform install after its start and has waited for those under way.
      errs.Add(Stop(ctx));
      // The requests have ended by now (answered, or their connections closed at the deadline);
      // a save that committed finishes its links, unless the close runs out of time first.
      committedSaves.Close();
      (void)committedSaves.WaitIdle(ctx);
      errs.Add(shutdownPackageManager(ctx));
      if (db) errs.Add(db->Close());
      closeErr = errs.Result();
      closeDone->Fire();
    });
  });
}

base::Status Server::CloseContext(const base::Context& ctx) {
  startClose();
  return awaitEnding(*closeDone, closeErr, ctx);
}

}  // namespace clientserver
