/*
 * Runs automatic source syncs and application updates for users in the background and writes each
 * outcome to the user's settings row. Two threads feed the work: a one-off start-up pass and the
 * timing wheel's repeating scan. Both end in syncUser or updateUser, which claim the user in the
 * shared running set, call the injected sync or update function, turn its result into a status and
 * message, and save that with the time. The saved time is what the next scan's due test reads. One
 * context links everything: cancelling it ends the work, and closing then waits for both threads.
 */
#include "clientserver/scheduler/source_sync_scheduler.hpp"

#include <algorithm>
#include <chrono>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/settings/settings.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {

namespace syncsetting = ent::clientsyncsetting;

namespace {

// Serves as both the wheel's tick and the scan's period, so a user who falls due just after a scan
// waits up to 60 s for the next.
constexpr auto kScanPeriod = std::chrono::seconds(60);

// A user without an earlier run is due at once. The boundary counts as due: with a last run at
// 10:00 and an interval that sanitizes to 30 minutes, 10:29 is too early and 10:30 is due.
bool dueAfter(const std::optional<base::Time>& last, int64_t interval_minutes,
              const base::Time& now) {
  if (!last) return true;
  base::Time due = last->Add(std::chrono::minutes(sanitizeAutoSyncInterval(interval_minutes)));
  return !now.Before(due);
}

}  // namespace

bool autoSyncDue(const ent::ClientSyncSetting* row, const base::Time& now) {
  return row && row->AutoSyncEnabled &&
         dueAfter(row->LastAutoSyncAt, row->AutoSyncIntervalMinutes, now);
}

bool autoUpdateDue(const ent::ClientSyncSetting* row, const base::Time& now) {
  return row && row->AutoUpdateEnabled &&
         dueAfter(row->LastAutoUpdateAt, row->AutoUpdateIntervalMinutes, now);
}

// An error outranks the counts. Without one, 3 synced and 2 failed gives "partial", 0 synced and 2
// failed gives "failed", and 0 with 0 is a success.
autoRunOutcome autoSyncResultStatus(int64_t synced, int64_t failed, const base::Error* err) {
  if (err) return {"failed", err->message()};
  if (failed == 0) return {"success", ""};
  std::string message = std::to_string(failed) + " source syncs failed";
  return {synced > 0 ? "partial" : "failed", std::move(message)};
}

autoRunOutcome autoUpdateResultStatus(const UpdateQueueResultDTO& result) {
  std::string message = base::Trim(result.Error);
  int64_t failed_items =
      std::count_if(result.Items.begin(), result.Items.end(),
                    [](const UpdateQueueItemDTO& i) { return i.Status == "failed"; });
  std::string status;
  const std::string& s = result.Status;
  if (s == "failed") {
    status = "failed";
    if (message.empty()) message = "automatic update queue failed";
  } else if (s == "partial") {
    status = "partial";
    // When passwords are the sole reason for the partial result, the message stays empty here,
    // because the note added below already explains it.
    if (message.empty() && (failed_items > 0 || result.PasswordRequired == 0)) {
      message = "some applications could not be updated";
    }
  } else if (s == "requires_password") {
    status = "partial";
  } else if (s == "cancelled" || s == "no_updates" || s == "already_running") {
    // updateUser filters out "already_running" before calling this, so that value arrives here
    // only from other callers.
    status = "skipped";
  } else {
    // Any status not named above is recorded as a success.
    status = "success";
  }
  // Applies whatever the status. With 2 such apps and the error "timeout", the message becomes
  // "timeout; 2 application updates require...".
  if (result.PasswordRequired > 0) {
    std::string note = std::to_string(result.PasswordRequired) +
                       " application updates require an install password and must be installed "
                       "manually";
    message = message.empty() ? note : message + "; " + note;
  }
  return {std::move(status), std::move(message)};
}

// ---- creation and lifecycle ----

sourceSyncScheduler::sourceSyncScheduler(Server& s, schedulerOptions options)
    : server(s), options_(std::move(options)) {
  // Filling the defaults here lets syncUser and updateUser call both functions without testing for
  // empty ones.
  if (!options_.syncAll) options_.syncAll = syncAllSources;
  if (!options_.runUpdates) options_.runUpdates = RunUpdateQueueWithOptions;
}

base::Result<std::unique_ptr<sourceSyncScheduler>> newSourceSyncScheduler(
    Server& s, schedulerOptions options) {
  return newSourceSyncSchedulerWithStartup(s, nullptr, std::move(options));
}

base::Result<std::unique_ptr<sourceSyncScheduler>> newSourceSyncSchedulerWithStartup(
    Server& s, sourceSyncScheduler::StartupFunc startupSync, schedulerOptions options) {
  std::unique_ptr<sourceSyncScheduler> sched(new sourceSyncScheduler(s, std::move(options)));
  // The callbacks below capture this reference to the heap object, which stays valid when the
  // unique_ptr is moved out to the caller.
  sourceSyncScheduler& self = *sched;
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  self.ctx = ctx;
  self.cancel = cancel;
  timingwheel::Options wheel;
  wheel.tick = kScanPeriod;
  wheel.slots = 60;
  wheel.workers = 1;
  wheel.queue = 4;
  wheel.ticker = self.options_.ticker;
  auto made = timingwheel::Wheel::New(std::move(wheel));
  if (!made) {
    // Returning destroys the half-built scheduler, whose destructor runs CloseContext while wheel
    // and closeDone are still null; both are checked for there.
    self.cancel();
    return base::Fail(made.error());
  }
  self.wheel = std::move(*made);
  self.closeDone = std::make_shared<CompletionSignal>();
  self.startupSync = startupSync ? std::move(startupSync)
                                 : [&self](const base::Context& c) { self.runStartupSyncs(c); };
  auto fail = [&](const base::Error& e) -> base::Result<std::unique_ptr<sourceSyncScheduler>> {
    self.cancel();
    (void)self.wheel->Close();
    return base::Fail(e);
  };
  if (auto st = self.wheel->Start(self.ctx); !st) return fail(st.error());
  if (auto st = self.wheel->Every(std::string(kSourceSyncScanKey), kScanPeriod,
                                  [&self](const base::Context& c, std::string_view key) {
                                    return self.runDueAutoSyncs(c, key);
                                  });
      !st) {
    return fail(st.error());
  }
  // Started last, when nothing can fail any more, so no error path has a start-up pass to wait
  // for.
  self.startStartupSyncs();
  return sched;
}

void sourceSyncScheduler::startStartupSyncs() {
  if (!startupSync) return;
  startup_ = std::jthread([this] { startupSync(ctx); });
}

sourceSyncScheduler::~sourceSyncScheduler() {
  // Waits for closing however long it takes: the scan and the start-up pass see the cancelled
  // context and end.
  (void)CloseContext(base::Context::Background());
}

void sourceSyncScheduler::Stop() {
  if (cancel) cancel();
}

base::Status sourceSyncScheduler::CloseContext(const base::Context& wait) {
  // The closing work gets its own thread, so that a caller whose context ends can leave while
  // closing continues.
  std::call_once(closeOnce, [this] {
    if (!closeDone) closeDone = std::make_shared<CompletionSignal>();
    Stop();
    closer_ = std::jthread([this] {
      // closeErr is written before the signal fires and read only after a successful wait, so that
      // order must stay.
      closeErr = wheel ? wheel->Close() : base::Ok();
      if (startup_.joinable()) startup_.join();
      closeDone->Fire();
    });
  });
  if (!closeDone->Wait(wait)) return base::Fail(*wait.Err());
  return closeErr;
}

bool sourceSyncScheduler::WaitIdle(const base::Context& c) {
  // Covers the wheel's jobs only; the start-up pass may still be running when this returns true.
  return wheel->WaitIdle(c);
}

base::Time sourceSyncScheduler::now() const {
  return options_.now ? options_.now() : base::Now();
}

// ---- the work ----

void sourceSyncScheduler::runStartupSyncs(const base::Context& c) {
  // Neither the automatic sync switch nor the due time is tested here. The run is still recorded
  // as an automatic sync, which pushes back the user's next scheduled one. A failed query ends the
  // pass silently.
  auto rows =
      server.db->ClientSyncSetting().Query().Where(syncsetting::SyncOnStartupEQ(true)).All(c);
  if (!rows) return;
  for (const ent::ClientSyncSetting& row : *rows) {
    if (c.Done()) return;
    syncUser(c, row.UserID);
  }
}

base::Status sourceSyncScheduler::runDueAutoSyncs(const base::Context& c, std::string_view) {
  // Must come before the query below, so that users whose automatic sync it switches on are picked
  // up in this same scan.
  TRY(normalizeAutoUpdateSyncDependencies(c));
  base::Time at = now();
  auto rows = TRY(
      server.db->ClientSyncSetting().Query().Where(syncsetting::AutoSyncEnabledEQ(true)).All(c));
  for (const ent::ClientSyncSetting& row : rows) {
    TRY(c.Check());
    // A user's failed sync is recorded on the row and not returned, so the remaining users still
    // get their turn.
    if (autoSyncDue(&row, at)) syncUser(c, row.UserID);
  }
  return runDueAutoUpdates(c, "");
}

base::Status sourceSyncScheduler::normalizeAutoUpdateSyncDependencies(const base::Context& c) {
  auto rows = TRY(
      server.db->ClientSyncSetting().Query().Where(syncsetting::AutoUpdateEnabledEQ(true)).All(c));
  for (const ent::ClientSyncSetting& row : rows) {
    int64_t u = sanitizeAutoSyncInterval(row.AutoUpdateIntervalMinutes);
    int64_t s = sanitizeAutoSyncInterval(row.AutoSyncIntervalMinutes);
    // Rows already in order are left alone, which avoids a write at every scan. Assuming
    // sanitizing keeps the values, sync at 120 with update at 60 is lowered to 60, while sync
    // switched off at 30 is switched on and keeps 30.
    if (row.AutoSyncEnabled && s <= u) continue;
    TRY(server.db->ClientSyncSetting()
            .UpdateOneID(row.ID)
            .SetAutoSyncEnabled(true)
            .SetAutoSyncIntervalMinutes(std::min(s, u))
            .Save(c));
  }
  return base::Ok();
}

base::Status sourceSyncScheduler::runDueAutoUpdates(const base::Context& c, std::string_view) {
  // Read afresh, since the syncs before it may have taken long enough for more users to fall due.
  base::Time at = now();
  auto rows = TRY(
      server.db->ClientSyncSetting().Query().Where(syncsetting::AutoUpdateEnabledEQ(true)).All(c));
  for (const ent::ClientSyncSetting& row : rows) {
    TRY(c.Check());
    if (autoUpdateDue(&row, at)) updateUser(c, row.UserID);
  }
  return base::Ok();
}

void sourceSyncScheduler::syncUser(const base::Context& c, std::string_view user) {
  if (!markRunning(user)) return;
  SyncAllResult counts;
  base::Status st = options_.syncAll(server, c, user, counts);
  // A cancelled run records nothing, so the last sync time stays put and the user remains as due
  // as before.
  if (!c.Done()) {
    autoRunOutcome out =
        autoSyncResultStatus(counts.Success, counts.Failed, st ? nullptr : &st.error());
    (void)recordAutoSyncResult(c, user, out.status, out.message);
  }
  unmarkRunning(user);
}

void sourceSyncScheduler::updateUser(const base::Context& c, std::string_view user) {
  if (!markRunning(user)) return;
  UpdateQueueRequestDTO request;
  request.RespectAutoUpdatePolicy = true;
  UpdateQueueResultDTO result = options_.runUpdates(server, c, user, request);
  // A taken install slot (a manual install or the user's own run) records nothing: the user
  // stays due and is tried again at the next scan, not an interval later.
  if (result.Status != "already_running") {
    autoRunOutcome out = autoUpdateResultStatus(result);
    (void)recordAutoUpdateResult(c, user, out.status, out.message);
  }
  unmarkRunning(user);
}

// False means that a sync or update already holds this user; only the caller that got true may
// call unmarkRunning.
bool sourceSyncScheduler::markRunning(std::string_view user) {
  std::lock_guard lock(mu);
  return running.emplace(user).second;
}

void sourceSyncScheduler::unmarkRunning(std::string_view user) {
  std::lock_guard lock(mu);
  if (auto it = running.find(user); it != running.end()) running.erase(it);
}

base::Status sourceSyncScheduler::recordAutoSyncResult(const base::Context& c,
                                                       std::string_view user,
                                                       std::string_view status,
                                                       std::string_view message) {
  return recordResult(c, user, false, status, message);
}

base::Status sourceSyncScheduler::recordAutoUpdateResult(const base::Context& c,
                                                         std::string_view user,
                                                         std::string_view status,
                                                         std::string_view message) {
  return recordResult(c, user, true, status, message);
}

base::Status sourceSyncScheduler::recordResult(const base::Context& c, std::string_view user,
                                               bool update, std::string_view status,
                                               std::string_view message) {
  // Taken after the run, so the next interval counts from its end, not its start.
  base::Time at = now();
  auto rows = server.db->ClientSyncSetting();
  auto row = rows.Query().Where(syncsetting::UserIDEQ(std::string(user))).Only(c);
  // A missing row is no error, as it is created below; any other failure returns before anything
  // is written.
  if (!row && !ent::IsNotFound(row.error())) return base::Fail(row.error());
  std::optional<std::string> text;
  if (!message.empty()) text = std::string(message);
  if (!row) {
    auto create = rows.Create()
                      .SetUserID(std::string(user))
                      .SetAutoSyncIntervalMinutes(kDefaultAutoIntervalMinutes);
    if (update) {
      create.SetAutoUpdateIntervalMinutes(kDefaultAutoIntervalMinutes)
          .SetLastAutoUpdateAt(at)
          .SetLastAutoUpdateStatus(std::string(status))
          .SetNillableLastAutoUpdateError(text);
    } else {
      create.SetLastAutoSyncAt(at)
          .SetLastAutoSyncStatus(std::string(status))
          .SetNillableLastAutoSyncError(text);
    }
    TRY(create.Save(c));
    return base::Ok();
  }
  auto save = rows.UpdateOneID(row->ID);
  if (update) {
    save.SetLastAutoUpdateAt(at).SetLastAutoUpdateStatus(std::string(status));
    if (text) {
      save.SetLastAutoUpdateError(*text);
    } else {
      // Removes the text left by an earlier failed run, which would otherwise stand beside the new
      // status.
      save.ClearLastAutoUpdateError();
    }
  } else {
    save.SetLastAutoSyncAt(at).SetLastAutoSyncStatus(std::string(status));
    if (text) {
      save.SetLastAutoSyncError(*text);
    } else {
      save.ClearLastAutoSyncError();
    }
  }
  TRY(save.Save(c));
  return base::Ok();
}

}  // namespace clientserver
