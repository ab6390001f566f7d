// The service assembly, the top layer: New builds the Server in the start-up order from every
// layer below, and what needs every layer's types lives here too (construction, destruction, the
// stop sequence that ends the scheduler, the close step that brings the platform client to rest).
// server.cpp holds the rest of the lifecycle.
#include <tuple>

#include "applisting/app_listing.hpp"
#include "base/try.hpp"
#include "clientserver/apps/app_page_cache.hpp"
#include "clientserver/assets/asset_cache.hpp"
#include "clientserver/assets/asset_links.hpp"
#include "clientserver/assets/asset_lock.hpp"
#include "clientserver/frame/db.hpp"
#include "clientserver/installs/install_coordinator.hpp"
#include "clientserver/installs/lazy_nimbro_package_manager.hpp"
#include "clientserver/routes.hpp"
#include "clientserver/scheduler/source_sync_scheduler.hpp"
#include "clientserver/server.hpp"
#include "clientserver/sources/source_policy.hpp"
#include "clientserver/sync/sync_flight.hpp"
#include "clientserver/upgrade/schema_upgrade.hpp"
#include "ent/client.hpp"
#include "http/router.hpp"
#include "sqlite/pool.hpp"

namespace clientserver {

Server::Server()
    : assetLock(std::make_unique<clientAssetLock>()),
      assetCache(std::make_unique<clientAssetCache>(kClientAssetCacheBytes)),
      appPageCache(std::make_unique<clientAppPageCache>(kClientAppPageCacheBytes)),
      syncFlights(std::make_unique<sourceSyncFlights>()) {
  std::tie(stopping, beginStopping) = base::Context::Background().WithCancel();
  std::tie(serviceCtx, stopService) = base::Context::Background().WithCancel();
}

Server::~Server() {
  // The close task is asked to stop waiting for the stop sequence (it then closes the database)
  // and joined, then the stop task likewise; the scheduler, destroyed before the database
  // client, waits for its own work, which by then fails cleanly on the closed pool.
}

base::Result<std::shared_ptr<Server>> Server::New(Config cfg) {
  return New(std::move(cfg), ServerOptions{});
}

base::Result<std::shared_ptr<Server>> Server::New(Config cfg, ServerOptions options) {
  std::shared_ptr<Server> s(new Server());
  s->cfg = std::move(cfg);
  auto opened = TRY(openDB(s->cfg));
  s->db = std::make_unique<ent::Client>(std::move(opened.first));
  s->sqlDB = std::move(opened.second);

  // The client's own upgrades of stored content, before anything else uses the database; then
  // the image links and images that a process stopped in the middle of a save left behind.
  if (auto upgraded = migrateSchema(base::Context::Background(), *s); !upgraded) {
    (void)s->db->Close();
    return base::Fail(upgraded.error());
  }
  if (auto cleaned = cleanupClientAssetStore(*s, base::Context::Background()); !cleaned) {
    (void)s->db->Close();
    return base::Fail(cleaned.error());
  }
  // The listing of the cached apps as they are stored now.
  s->appListing = std::make_unique<applisting::AppListing>();
  if (auto listed = s->appListing->Sync(base::Context::Background(), *s->db); !listed) {
    (void)s->db->Close();
    return base::Fail(listed.error());
  }

  // Those steps read every table once; the pages they left in the connection's cache (the whole
  // file of a new database, most of an idle service's heap) are given back. Later reads fill it
  // again with what they use.
  if (auto lease = s->sqlDB->Acquire(base::Context::Background())) {
    (void)(*lease)->ExecScript("PRAGMA shrink_memory");
  }

  auto auth = newClientAuth(base::Context::Background(), s->cfg);
  if (!auth) {
    (void)s->db->Close();
    return base::Fail(auth.error());
  }
  s->auth = std::move(*auth);

  auto clients = httpclient::newHTTPClients();
  s->httpClient.emplace(std::move(clients.httpClient));
  s->streamClient.emplace(std::move(clients.streamClient));
  s->installCoordinator = newInstallCoordinator();
  s->mux = std::make_shared<http::Router>();
  s->sourcePolicy = std::make_shared<allowSourceURLPolicy>();
  s->pkg = options.packages
               ? std::move(options.packages)
               : std::make_shared<lazyNimbroPackageManager>(nimbropkg::GatewayFromEnvironment());
  s->stopDone = std::make_shared<CompletionSignal>();
  s->closeDone = std::make_shared<CompletionSignal>();
  routes(*s);
  // Last: the scheduler starts its start-up pass at once.
  auto scheduler = newSourceSyncScheduler(*s, schedulerOptions{.ticker = options.schedulerTicker});
  if (!scheduler) {
    (void)s->db->Close();
    return base::Fail(scheduler.error());
  }
  s->syncScheduler = std::move(*scheduler);
  return s;
}

void Server::startStop() {
  std::call_once(stopOnce, [this] {
    if (!stopDone) stopDone = std::make_shared<CompletionSignal>();
    // Nothing new starts: no platform install is admitted any more (the install route refuses
    // it, an update run ends before its next app), and the scheduler ends. Closing the count
    // before `stopping` ends means that whoever sees the stop begun is refused by the count too.
    // The platform installs under way go on, so that their rows and answers tell what the
    // platform did; the waiters of the stop cut them only when their time is nearly up.
    platformInstalls.Close();
    if (beginStopping) beginStopping();
    if (syncScheduler) syncScheduler->Stop();
    stopper = std::jthread([this](std::stop_token stop) {
      // Waits for the scheduler (and its install under way) and for the installs of requests
      // however long it takes, unless ~Server gives up on it.
      auto [ctx, cancel] = base::Context::Background().WithCancel();
      std::stop_callback abandon(stop, cancel);
      stopErr = syncScheduler ? syncScheduler->CloseContext(ctx) : base::Ok();
      (void)platformInstalls.WaitIdle(ctx);
      stopDone->Fire();
    });
  });
}

base::Status Server::shutdownPackageManager(const base::Context& ctx) {
  return pkg ? pkg->Shutdown(ctx) : base::Ok();
}

}  // namespace clientserver
