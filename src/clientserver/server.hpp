// Server: the one service object. New builds it in the start-up order, Stop and CloseContext end
// it, and every handler and background task works on it.
//
// This header holds only the fields and the lifecycle, and sits low in the layers of
// src/clientserver. Each subsystem's operations and handlers are free functions taking the
// Server first (`clientserver::handleListSources(Server&, ...)`), declared in the subsystem's own
// folder. The layers, lowest first:
//
//    1  frame/                        config, database, answers and apiError, identity, sign-in
//    2  server.hpp, server.cpp        this header and the lifecycle that needs nothing above it
//    3  settings/                     settings store and API, paging with the user's page size
//    4  assets/                       image store, links, icons, the image route
//    5  sources/                      sources API and source metadata
//    6  sync/                         catalogue fetch, cache replacement, the sync drivers
//    7  apps/                         catalogue browsing API and SourceAppDTO
//    8  upgrade/, installs/, relay/   schema upgrades at start-up; package-manager seam, installs
//                                     and updates; comments and chat relayed to the sources
//                                     (side by side: none includes another)
//    9  scheduler/                    automatic syncs and updates
//   10  assemble.cpp, routes.*        the assembly in start-up order (New, construction,
//                                     destruction, the stop sequence) and the one route table
//
// A folder includes only itself, lower layers and the leaf packages (checked by
// scripts/check-layers, which holds the same table); fields of higher layers are forward-declared
// here and held by pointer.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/keyed_mutex.hpp"
#include "base/keyed_slots.hpp"
#include "clientserver/frame/auth.hpp"
#include "clientserver/frame/completion_signal.hpp"
#include "clientserver/frame/config.hpp"
#include "clientserver/frame/work_in_flight.hpp"
#include "httpclient/client.hpp"
#include "timingwheel/ticker.hpp"

namespace applisting {
class AppListing;
}
namespace ent {
class Client;
}
namespace http {
class Router;
}
namespace sqlite {
class Pool;
}

namespace clientserver {

class clientAssetLock;      // assets/asset_lock.hpp
class clientAssetCache;     // assets/asset_cache.hpp
class clientAppPageCache;   // apps/app_page_cache.hpp
class sourceURLPolicy;      // sources/source_policy.hpp
class sourceSyncFlights;    // sync/sync_flight.hpp
class PackageManager;       // installs/package_manager.hpp
class installCoordinator;   // installs/install_coordinator.hpp
class sourceSyncScheduler;  // scheduler/source_sync_scheduler.hpp

// What New takes besides the configuration; a member left empty takes the service's own.
struct ServerOptions {
  // In place of the platform adapter (tests that script the platform in-process).
  std::shared_ptr<PackageManager> packages{};
  // The scheduler's tick source in place of 60 s on the steady clock.
  std::shared_ptr<timingwheel::Ticker> schedulerTicker{};
};

class Server {
 public:
  // Opens and prepares the database, sets up sign-in, the outbound clients, the package manager
  // and the install coordinator, registers every route and starts the scheduler. On failure
  // everything opened is closed again.
  static base::Result<std::shared_ptr<Server>> New(Config cfg);
  static base::Result<std::shared_ptr<Server>> New(Config cfg, ServerOptions options);
  // Waits for a close task that is still running (it stops waiting for the stop sequence, then
  // closes the database).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The router, the HTTP server's only handler.
  std::shared_ptr<const http::Router> Handler() const;
  // Runs the stop sequence once (nothing new starts, the scheduler ends, the platform installs
  // under way are waited for) and waits for it within the context's deadline; a missed deadline
  // is the context's error and the sequence goes on. Platform installs still under way when only
  // the last tenth of the time (at most 1 s) is left are cut then, and that time serves to record
  // and answer them; a stop that had to cut one ends with the deadline error.
  base::Status Stop(const base::Context& ctx);
  // Runs the close sequence once in a task of its own (Stop, the catalogue saves that have
  // committed waited for, the platform client brought to rest, then the database closes) and
  // waits for it within the context's deadline, cutting platform installs and those saves as Stop
  // cuts installs; after a missed deadline the close goes on in the background and ~Server waits
  // for it.
  base::Status CloseContext(const base::Context& ctx);
  // Makes sure both outbound clients exist (filled in under httpClientsMu when missing). Every
  // outbound operation calls it first and then reads the client fields.
  void ensureHTTPClients();

  // ---- fields: set by New and only read afterwards (the two clients only ever filled in) ----
  Config cfg;
  // Done once the stop sequence begins: work under way starts nothing new (an update run stops
  // before its next app).
  base::Context stopping = base::Context::Background();
  // Work that must not end with the request that started it (a platform install, once asked
  // for, runs to its own deadline whatever the browser does; a catalogue save that has committed
  // makes its links) runs under it. The stop lets it finish and ends this context only when the
  // stop's time is nearly up (Stop).
  base::Context serviceCtx = base::Context::Background();
  // The platform installs under way, each with the recording of its outcome: the stop waits for
  // them, so that their rows and answers tell what the platform did, and admits no new one once
  // it has begun (Begin then gives an empty token).
  workInFlight platformInstalls;
  // Catalogue saves that have committed and are making their links, dropping the old ones and
  // storing the tag, under serviceCtx whoever still waits for them: the close waits for them
  // before the database closes, and admits none once it has begun (such a save rolls back).
  workInFlight committedSaves;
  std::unique_ptr<ent::Client> db;      // every database read and write; closing it closes sqlDB
  std::shared_ptr<sqlite::Pool> sqlDB;  // the pool under db
  std::shared_ptr<http::Router> mux;
  clientAuth auth;
  std::optional<httpclient::Client> httpClient;    // with an overall deadline
  std::optional<httpclient::Client> streamClient;  // without one, for event streams
  std::mutex httpClientsMu;
  // Catalogue saves of one source run one at a time (sync/source_sync.cpp): a save's links are
  // then never made for rows that an overlapping save of the same source has already replaced.
  base::KeyedMutex sourceSaves;
  // The cached apps' list order per source, built at start-up; every commit that replaces or
  // deletes a source's cached apps refreshes it before it answers.
  std::unique_ptr<applisting::AppListing> appListing;
  // Open chat event streams per user (relay/chat_events.cpp), under the HTTP server's cap for
  // all streams: one user cannot take every stream of the service.
  base::KeyedSlots chatStreams;
  std::shared_ptr<const sourceURLPolicy> sourcePolicy;
  std::shared_ptr<PackageManager> pkg;  // the platform adapter, without state
  std::unique_ptr<clientserver::installCoordinator> installCoordinator;  // one install per user
  // Keeps image clean-up off the images that catalogue saves have chosen and not linked yet;
  // made with the Server itself.
  std::unique_ptr<clientAssetLock> assetLock;
  // Stored images read by the image route, kept in memory (a few MB); made with the Server.
  std::unique_ptr<clientAssetCache> assetCache;
  // Encoded answers of the apps list, kept while no commit has come since their reads (a few
  // MB); made with the Server.
  std::unique_ptr<clientAppPageCache> appPageCache;
  // The sync of each source under way, which every sync asked for meanwhile joins (one fetch and
  // one outcome); made with the Server.
  std::unique_ptr<sourceSyncFlights> syncFlights;
  // Automatic syncs and updates; created last. Declared after db, so that it has stopped before
  // the database goes away.
  std::unique_ptr<sourceSyncScheduler> syncScheduler;

 private:
  Server();
  void startStop();

  base::Context::CancelFunc beginStopping;  // ends stopping
  base::Context::CancelFunc stopService;    // ends serviceCtx: cuts the platform work
  void startClose();
  // Waits for `done` within ctx and gives `result`; cuts the platform work when only the
  // reserve of ctx's time is left (see Stop).
  base::Status awaitEnding(CompletionSignal& done, const base::Status& result,
                           const base::Context& ctx);
  // The close sequence's step between Stop and the database's close, when no request or
  // background task calls the platform any more: the package manager's Shutdown, which brings
  // the platform client's threads to rest before the process may exit.
  base::Status shutdownPackageManager(const base::Context& ctx);

  std::once_flag stopOnce;
  std::shared_ptr<CompletionSignal> stopDone;
  base::Status stopErr;
  std::once_flag closeOnce;
  std::shared_ptr<CompletionSignal> closeDone;
  base::Status closeErr;
  // The stop task (it closes the scheduler).
  std::jthread stopper;
  // The close task. Declared last, so that it has ended before any field it uses goes away.
  std::jthread closer;
};

}  // namespace clientserver
