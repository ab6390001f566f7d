// The background scheduler: each user's automatic work, following the user's schedule row
// (client_sync_settings). At creation it starts a pass of start-up syncs (users whose row asks
// for a sync at start) and a timing wheel (60 s tick, 60 slots, one worker, a queue of 4) with
// one repeating job, "client-source-sync-scan", every 60 s from one period after start: the
// fix-up (automatic update implies automatic sync, at most at the update interval), then the
// due automatic syncs, then the due automatic updates, user after user. A user that one of the
// scheduler's tasks is working on is skipped by the others. Every automatic sync and update is
// recorded on the user's row, except an update that found the user's install slot taken, which
// is tried again at the next scan.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/time.hpp"
#include "clientserver/frame/completion_signal.hpp"
#include "clientserver/installs/update_queue.hpp"
#include "clientserver/server.hpp"
#include "clientserver/sync/source_sync.hpp"
#include "ent/clientsyncsetting/clientsyncsetting.hpp"
#include "timingwheel/wheel.hpp"

namespace clientserver {

inline constexpr std::string_view kSourceSyncScanKey = "client-source-sync-scan";

// What the scheduler runs on and calls; each left empty takes the service's own.
struct schedulerOptions {
  // The wheel's tick source (none: 60 s on the steady clock).
  std::shared_ptr<timingwheel::Ticker> ticker{};
  // The current time of the due tests and the records (none: base::Now).
  std::function<base::Time()> now{};
  // The sync of all of a user's sources (none: syncAllSources).
  std::function<base::Status(Server&, const base::Context&, std::string_view, SyncAllResult&)>
      syncAll{};
  // An update run (none: RunUpdateQueueWithOptions).
  std::function<UpdateQueueResultDTO(Server&, const base::Context&, std::string_view,
                                     const UpdateQueueRequestDTO&)>
      runUpdates{};
};

class sourceSyncScheduler {
 public:
  using StartupFunc = std::function<void(const base::Context&)>;

  // Stops and waits for closing to end.
  ~sourceSyncScheduler();
  sourceSyncScheduler(const sourceSyncScheduler&) = delete;
  sourceSyncScheduler& operator=(const sourceSyncScheduler&) = delete;

  // Cancels the scheduler's context: no scan starts any more, running work sees the
  // cancellation. Idempotent.
  void Stop();
  // The first call stops and starts closing (the wheel closes, which waits for a running scan;
  // then the start-up pass is waited for); every call waits for closing to end or for the
  // context to end (the context's error then; closing goes on).
  base::Status CloseContext(const base::Context& ctx);

  // ---- the scheduler's work (public for tests) ----
  void runStartupSyncs(const base::Context& ctx);
  base::Status runDueAutoSyncs(const base::Context& ctx, std::string_view key);
  base::Status normalizeAutoUpdateSyncDependencies(const base::Context& ctx);
  base::Status runDueAutoUpdates(const base::Context& ctx, std::string_view key);
  void syncUser(const base::Context& ctx, std::string_view user);
  void updateUser(const base::Context& ctx, std::string_view user);
  bool markRunning(std::string_view user);
  void unmarkRunning(std::string_view user);
  base::Status recordAutoSyncResult(const base::Context& ctx, std::string_view user,
                                    std::string_view status, std::string_view message);
  base::Status recordAutoUpdateResult(const base::Context& ctx, std::string_view user,
                                      std::string_view status, std::string_view message);
  // Blocks until no scan is queued or running (false when the context ends first).
  bool WaitIdle(const base::Context& ctx);

 private:
  friend base::Result<std::unique_ptr<sourceSyncScheduler>> newSourceSyncSchedulerWithStartup(
      Server& s, StartupFunc startupSync, schedulerOptions options);
  sourceSyncScheduler(Server& s, schedulerOptions options);
  void startStartupSyncs();
  base::Time now() const;
  base::Status recordResult(const base::Context& ctx, std::string_view user, bool update,
                            std::string_view status, std::string_view message);

  Server& server;
  schedulerOptions options_;
  std::unique_ptr<timingwheel::Wheel> wheel;
  base::Context ctx = base::Context::Background();  // replaced by its cancellable child
  base::Context::CancelFunc cancel;
  std::once_flag closeOnce;
  std::shared_ptr<CompletionSignal> closeDone;
  base::Status closeErr;
  StartupFunc startupSync;
  std::mutex mu;
  std::set<std::string, std::less<>> running;
  std::jthread startup_;  // the start-up pass (the wait group of one task)
  std::jthread closer_;   // the closing task
};

// The scheduler of the service, with its own start-up pass.
base::Result<std::unique_ptr<sourceSyncScheduler>> newSourceSyncScheduler(
    Server& s, schedulerOptions options = {});
// The running scheduler; the start-up pass is `startupSync` when given. An error of the wheel
// (creating, starting, adding the scan) is returned after the context is cancelled and the
// wheel closed.
base::Result<std::unique_ptr<sourceSyncScheduler>> newSourceSyncSchedulerWithStartup(
    Server& s, sourceSyncScheduler::StartupFunc startupSync, schedulerOptions options = {});

// Due when automatic sync is on and the last automatic sync is absent or at least one interval
// (through the interval rule) before now.
bool autoSyncDue(const ent::ClientSyncSetting* row, const base::Time& now);
// The same for automatic updates.
bool autoUpdateDue(const ent::ClientSyncSetting* row, const base::Time& now);

struct autoRunOutcome {
  std::string status;
  std::string message;
};
// "failed" with the error's text; "success" without failures; "partial" or "failed" with
// "%d source syncs failed".
autoRunOutcome autoSyncResultStatus(int64_t synced, int64_t failed, const base::Error* err);
// The recorded status and message of an update run (the password note appended when apps need
// an install password).
autoRunOutcome autoUpdateResultStatus(const UpdateQueueResultDTO& result);

}  // namespace clientserver
