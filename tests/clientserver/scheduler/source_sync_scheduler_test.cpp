// The background scheduler with an injected tick and clock: due rules, the fix-up, recorded
// outcomes, the start-up pass, skipping a busy user, and closing while work runs.
#include "clientserver/scheduler/source_sync_scheduler.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>

#include "catalogmeta/version.hpp"
#include "clientserver/installs/package_manager.hpp"
#include "clientserver/test_server.hpp"
#include "ent/client.hpp"

namespace clientserver {
namespace {

using namespace std::chrono_literals;
namespace syncsetting = ent::clientsyncsetting;

// Checks the scheduler on two levels. Tables cover the functions that decide whether a user is due
// and how a run's result is worded; the fixture then drives a real scheduler over database rows. A
// test there writes schedule rows, calls Start, and lets each Scan tick once and wait before it
// reads back the rows and the recorders' lists. The recorders run on the scheduler's side, so what
// they share with the test is kept under one mutex. Time counts from this fixed instant and moves
// only through SetNow, so an interval passes only when a test says so.
const base::Time kNow = base::Time::FromUnix(1700000000);

// The update half defaults to off, so a sync case names only its own three columns.
ent::ClientSyncSetting Row(bool sync_on, int64_t sync_minutes, std::optional<base::Time> last_sync,
                           bool update_on = false, int64_t update_minutes = 60,
                           std::optional<base::Time> last_update = std::nullopt) {
  ent::ClientSyncSetting r;
  r.AutoSyncEnabled = sync_on;
  r.AutoSyncIntervalMinutes = sync_minutes;
  r.LastAutoSyncAt = last_sync;
  r.AutoUpdateEnabled = update_on;
  r.AutoUpdateIntervalMinutes = update_minutes;
  r.LastAutoUpdateAt = last_update;
  return r;
}

TEST(SchedulerDueTest, Rules) {
  auto ago = [](std::chrono::seconds d) { return kNow.Add(-d); };
  // Due means switched on and either never run or at least one whole interval ago: with 60
  // minutes, 3600 seconds is due and 3599 is not. Intervals of zero or less read as 60, 1 to 4
  // read as 5, and values above 1440 read as 1440. The ages are picked so that the unclamped
  // number would give the other answer where it can, as with -1 at 59 minutes.
  struct Case {
    std::string name;
    std::optional<ent::ClientSyncSetting> row;
    bool want;
  } cases[] = {
      {"no row", std::nullopt, false},
      {"off", Row(false, 60, std::nullopt), false},
      {"never ran", Row(true, 60, std::nullopt), true},
      {"exactly one interval ago", Row(true, 60, ago(60min)), true},
      {"a second short of it", Row(true, 60, ago(60min - 1s)), false},
      {"-1 reads as 60", Row(true, -1, ago(59min)), false},
      {"0 reads as 60", Row(true, 0, ago(60min)), true},
      {"1 reads as 5", Row(true, 1, ago(5min)), true},
      {"4 reads as 5", Row(true, 4, ago(4min)), false},
      {"5 stays", Row(true, 5, ago(5min)), true},
      {"1440 stays", Row(true, 1440, ago(1439min)), false},
      {"1441 reads as 1440", Row(true, 1441, ago(1440min)), true},
      {"another zone, the same instant",
       Row(true, 60, base::Time{kNow.sec - 3600, 0, 8 * 3600, "CST", std::nullopt}), true},
  };
  for (const Case& c : cases) {
    // A user without a row is passed as a null pointer, which must read as not due.
    const ent::ClientSyncSetting* sync = c.row ? &*c.row : nullptr;
    EXPECT_EQ(autoSyncDue(sync, kNow), c.want) << c.name;
    // The same rules on the update columns.
    std::optional<ent::ClientSyncSetting> update;
    if (c.row) {
      // The case's values move to the update columns and sync is switched off, so a function that
      // read the wrong half would miss the cases that are due.
      update = Row(false, 60, std::nullopt, c.row->AutoSyncEnabled, c.row->AutoSyncIntervalMinutes,
                   c.row->LastAutoSyncAt);
    }
    EXPECT_EQ(autoUpdateDue(update ? &*update : nullptr, kNow), c.want) << c.name;
  }
}

TEST(SchedulerOutcomeTest, Syncs) {
  base::Error listing(base::ErrorKind::Database, "list sources: disk I/O error");
  // An error decides the status even when sources were synced, and its text becomes the message.
  // Without one the counts decide: 2 synced and 1 failed is partial, 0 and 2 is failed, and 0 and
  // 0 is success, since there was nothing to fail.
  struct Case {
    int64_t synced, failed;
    const base::Error* err;
    std::string status, message;
  } cases[] = {
      {3, 0, nullptr, "success", ""},
      {0, 0, nullptr, "success", ""},
      {2, 1, nullptr, "partial", "1 source syncs failed"},
      {0, 2, nullptr, "failed", "2 source syncs failed"},
      {1, 0, &listing, "failed", "list sources: disk I/O error"},
  };
  for (const Case& c : cases) {
    autoRunOutcome got = autoSyncResultStatus(c.synced, c.failed, c.err);
    EXPECT_EQ(got.status, c.status) << c.synced << "/" << c.failed;
    EXPECT_EQ(got.message, c.message) << c.synced << "/" << c.failed;
  }
}

TEST(SchedulerOutcomeTest, Updates) {
  const std::string password3 =
      "3 application updates require an install password and must be installed manually";
  UpdateQueueItemDTO failed{.Status = "failed"};
  UpdateQueueItemDTO ok{.Status = "success"};
  // The sentence about failed applications depends on a failed item in the list, not on the
  // partial status: with only a successful item and three passwords needed, the password sentence
  // stands alone. When both apply they are joined by a semicolon. A failed run without an error
  // text gets a stock message, and a given text is trimmed.
  struct Case {
    UpdateQueueResultDTO result;
    std::string status, message;
  } cases[] = {
      {{.Status = "no_updates"}, "skipped", ""},
      {{.Status = "already_running"}, "skipped", ""},
      {{.Status = "cancelled", .Items = {ok}}, "skipped", ""},
      {{.Status = "requires_password", .PasswordRequired = 2},
       "partial",
       "2 application updates require an install password and must be installed manually"},
      {{.Status = "partial", .Items = {failed, ok}, .PasswordRequired = 3},
       "partial",
       "some applications could not be updated; " + password3},
      {{.Status = "partial", .Items = {ok}, .PasswordRequired = 3}, "partial", password3},
      {{.Status = "partial", .Items = {failed, ok}},
       "partial",
       "some applications could not be updated"},
      {{.Status = "failed", .Error = "  list installed: unavailable \n"},
       "failed",
       "list installed: unavailable"},
      {{.Status = "failed"}, "failed", "automatic update queue failed"},
      {{.Status = "success", .Items = {ok}}, "success", ""},
      {{.Status = "no_updates", .Error = "odd"}, "skipped", "odd"},
  };
  for (const Case& c : cases) {
    autoRunOutcome got = autoUpdateResultStatus(c.result);
    EXPECT_EQ(got.status, c.status) << c.result.Status;
    EXPECT_EQ(got.message, c.message) << c.result.Status;
  }
}

// A scheduler over a real database, ticked by the test, with the sync and the update run
// replaced by recorders that a test can hold.
class SchedulerTest : public testing::InProcessServerTest {
 protected:
  void SetUp() override {
    // The base fixture creates the server and context used below, so it has to come first.
    InProcessServerTest::SetUp();
    // The service's own scheduler would work on the same rows.
    ASSERT_TRUE(s_->syncScheduler->CloseContext(ctx_));
  }
  // Held syncs are let go first, because with ignore_cancel_ set nothing else ends them. The
  // scheduler goes next, before the base fixture takes down the server it was built on.
  void TearDown() override {
    Release();
    sched_.reset();
    InProcessServerTest::TearDown();
  }

  // Starts the scheduler; with `startup_pass` its own start-up pass runs (counting down
  // pass_done_ at its end), else none.
  void Start(bool startup_pass = false) {
    schedulerOptions o;
    o.ticker = ticker_;
    // The scheduler may ask for the time while the test moves it, so both sides take the mutex.
    o.now = [this] {
      std::lock_guard lock(mu_);
      return now_;
    };
    // The user is recorded before the hold is looked at, so WaitSynced can return while the sync
    // is still blocked. That is how a test gets to act in the middle of a sync.
    o.syncAll = [this](Server&, const base::Context& ctx, std::string_view user,
                       SyncAllResult& r) -> base::Status {
      // A held sync ends when its context does: the cancellation wakes the wait below.
      auto wake = ctx.OnDone([this] {
        // Taking the mutex before notifying keeps the wake-up from falling between the waiter's
        // check of its condition and its going to sleep, where it would be lost.
        std::lock_guard l(mu_);
        cv_.notify_all();
      });
      std::unique_lock lock(mu_);
      synced_.emplace_back(user);
      cv_.notify_all();
      // A user who is not held passes straight through. A held one waits for Release or, unless
      // ignore_cancel_ is set, for the end of its context.
      cv_.wait(lock, [&] {
        return !hold_.contains(std::string(user)) || (ctx.Done() && !ignore_cancel_);
      });
      r = sync_result_;
      // A cancelled context wins over the configured outcome, so a sync cut short by a close
      // reports the cancellation and not a success.
      if (ctx.Done()) return ctx.Check();
      return sync_error_ ? base::Status(base::Fail(*sync_error_)) : base::Ok();
    };
    // With real_updates_ set the option stays empty and the scheduler uses its own update run. The
    // flag is read only here, so it must be set before Start.
    if (!real_updates_) {
      o.runUpdates = [this](Server&, const base::Context&, std::string_view user,
                            const UpdateQueueRequestDTO& req) {
        std::lock_guard lock(mu_);
        // A scheduled run must ask for the automatic update policy and leave the choice of
        // applications open; a candidate list would mark a hand-picked run.
        EXPECT_TRUE(req.RespectAutoUpdatePolicy);
        EXPECT_FALSE(req.Candidates.has_value());
        updated_.emplace_back(user);
        return update_result_;
      };
    }
    // The pass begins at creation; it waits until the test holds the scheduler.
    auto startup = [this](const base::Context& c) {
      ready_.wait();
      sched_->runStartupSyncs(c);
      pass_done_.count_down();
    };
    // Without a start-up pass nothing counts pass_done_ down, so a test that waits on it must call
    // Start(true). Both latches count once, which allows one Start per test.
    auto s = newSourceSyncSchedulerWithStartup(
        *s_, startup_pass ? sourceSyncScheduler::StartupFunc(startup) : [](const base::Context&) {},
        o);
    ASSERT_TRUE(s) << s.error().message();
    sched_ = std::move(*s);
    // Opened only after sched_ is set; a pass let through earlier would call through an empty
    // pointer.
    ready_.count_down();
  }
  // Returns when the scan is over, so its records can be read at once. It does not wait for a
  // start-up pass, which may still be held.
  void Scan() {
    ASSERT_TRUE(ticker_->Tick());
    ASSERT_TRUE(sched_->WaitIdle(ctx_));
  }
  void SetNow(base::Time t) {
    std::lock_guard lock(mu_);
    now_ = t;
  }
  // Only the sync recorder looks at this set, so a held user blocks in the sync step. Call it
  // before the tick or Start that should be held.
  void Hold(const std::string& user) {
    std::lock_guard lock(mu_);
    hold_.insert(user);
  }
  // Lets go of all held users at once; later syncs pass freely until Hold is called again.
  void Release() {
    std::lock_guard lock(mu_);
    hold_.clear();
    cv_.notify_all();
  }
  // Counts syncs begun since the start of the test, held ones included, not syncs finished. There
  // is no timeout: too large a number waits forever.
  void WaitSynced(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return synced_.size() >= n; });
  }
  std::vector<std::string> Synced() {
    std::lock_guard lock(mu_);
    return synced_;
  }
  std::vector<std::string> Updated() {
    std::lock_guard lock(mu_);
    return updated_;
  }
  // The callback sets only the columns that matter to the test; the others keep their database
  // defaults. A failed save is reported and gives id 0.
  int64_t Schedule(const std::string& user, std::function<void(ent::ClientSyncSettingCreate&)> f) {
    auto c = s_->db->ClientSyncSetting().Create().SetUserID(user);
    f(c);
    auto row = c.Save(ctx_);
    EXPECT_TRUE(row) << row.error().message();
    return row ? row->ID : 0;
  }
  // Reads the row anew on each call, so it shows what the scheduler has written. A missing row
  // fails the test but still returns a blank one, so the checks that follow can run.
  ent::ClientSyncSetting Get(const std::string& user) {
    auto row = s_->db->ClientSyncSetting().Query().Where(syncsetting::UserIDEQ(user)).Only(ctx_);
    EXPECT_TRUE(row) << user << ": " << row.error().message();
    return row.value_or(ent::ClientSyncSetting{});
  }

  std::shared_ptr<timingwheel::ManualTicker> ticker_ =
      std::make_shared<timingwheel::ManualTicker>();
  // Declared before the mutex, latches and lists its callbacks use, so plain member destruction
  // would end those first. TearDown therefore resets it by hand.
  std::unique_ptr<sourceSyncScheduler> sched_;
  std::latch ready_{1};
  std::latch pass_done_{1};
  // Guards now_, hold_, synced_ and updated_.
  std::mutex mu_;
  std::condition_variable cv_;
  base::Time now_ = kNow;
  std::set<std::string> hold_;
  bool ignore_cancel_ = false;  // a held sync that only a release ends
  bool real_updates_ = false;   // the service's own update run instead of the recorder
  std::vector<std::string> synced_, updated_;
  // Tests set the outcomes below without the mutex, so they may change only between scans.
  SyncAllResult sync_result_;
  std::optional<base::Error> sync_error_;
  UpdateQueueResultDTO update_result_{.Status = "no_updates"};
};

TEST_F(SchedulerTest, FixUpThenDueSyncsThenDueUpdates) {
  // Update on, sync off, 30 and 120: sync switched on at 30 and done in the same scan.
  Schedule("a", [](auto& c) {
    c.SetAutoUpdateEnabled(true).SetAutoUpdateIntervalMinutes(120).SetAutoSyncIntervalMinutes(30);
  });
  // Update on at 10, sync interval 0 (reads as 60): 10 is written.
  Schedule("b", [](auto& c) {
    c.SetAutoUpdateEnabled(true).SetAutoUpdateIntervalMinutes(10).SetAutoSyncIntervalMinutes(0);
  });
  // Both on, 3 and 60: nothing to fix (3 reads as 5); synced recently, so not due.
  Schedule("c", [](auto& c) {
    c.SetAutoUpdateEnabled(true)
        .SetAutoSyncEnabled(true)
        .SetAutoSyncIntervalMinutes(3)
        .SetLastAutoSyncAt(kNow.Add(-4min))
        .SetLastAutoUpdateAt(kNow.Add(-1min));
  });
  // Sync only, never ran.
  Schedule("d", [](auto& c) { c.SetAutoSyncEnabled(true); });
  // Nothing on.
  Schedule("e", [](auto&) {});
  // Taken before the first scan, to show later that the scan left this row's sync time alone.
  ent::ClientSyncSetting c_before = Get("c");
  Start();
  Scan();

  EXPECT_EQ(Get("a").AutoSyncEnabled, true);
  EXPECT_EQ(Get("a").AutoSyncIntervalMinutes, 30);
  EXPECT_EQ(Get("b").AutoSyncEnabled, true);
  EXPECT_EQ(Get("b").AutoSyncIntervalMinutes, 10);
  EXPECT_EQ(Get("c").AutoSyncIntervalMinutes, 3) << "not written";
  // Sorted because the order in which a scan visits users is not part of what is checked.
  auto synced = Synced();
  std::sort(synced.begin(), synced.end());
  EXPECT_EQ(synced, (std::vector<std::string>{"a", "b", "d"}));
  auto updated = Updated();
  std::sort(updated.begin(), updated.end());
  // Both have never been updated and so are due; c was updated one minute ago against the default
  // interval of 60.
  EXPECT_EQ(updated, (std::vector<std::string>{"a", "b"}));

  // Outcomes are recorded on each row with the scan's time.
  ent::ClientSyncSetting a = Get("a");
  EXPECT_EQ(a.LastAutoSyncAt, kNow);
  EXPECT_EQ(a.LastAutoSyncStatus, "success");
  EXPECT_FALSE(a.LastAutoSyncError);
  EXPECT_EQ(a.LastAutoUpdateStatus, "skipped");
  EXPECT_EQ(Get("c").LastAutoSyncAt, c_before.LastAutoSyncAt);
  EXPECT_FALSE(Get("e").LastAutoSyncAt);

  // The next scan: nobody is due until an interval has passed.
  Scan();
  EXPECT_EQ(Synced().size(), 3u);
  // After ten minutes b has reached its interval of 10, and c was last synced 14 minutes ago
  // against 5. a with 30 and d with 60 are not due.
  SetNow(kNow.Add(10min));
  Scan();
  synced = Synced();
  // Only the part after the first three entries is new, so only that part is sorted and compared.
  std::sort(synced.begin() + 3, synced.end());
  EXPECT_EQ(std::vector<std::string>(synced.begin() + 3, synced.end()),
            (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(Updated().size(), 3u) << "b's update interval of 10 has passed";
}

TEST_F(SchedulerTest, RecordedOutcomesAndTheirMessages) {
  Schedule("u", [](auto& c) { c.SetAutoSyncEnabled(true).SetAutoUpdateEnabled(true); });
  Start();
  // Two synced and one failed must come out as partial, with the count in the message.
  sync_result_ = {2, 1};
  update_result_ = {.Status = "requires_password", .PasswordRequired = 2};
  Scan();
  ent::ClientSyncSetting row = Get("u");
  EXPECT_EQ(row.LastAutoSyncStatus, "partial");
  EXPECT_EQ(row.LastAutoSyncError, "1 source syncs failed");
  EXPECT_EQ(row.LastAutoUpdateStatus, "partial");
  EXPECT_EQ(row.LastAutoUpdateError,
            "2 application updates require an install password and must be installed manually");

  // An empty message clears the earlier one; the time and status are overwritten.
  SetNow(kNow.Add(2h));
  sync_result_ = {3, 0};
  update_result_ = {.Status = "success"};
  Scan();
  row = Get("u");
  EXPECT_EQ(row.LastAutoSyncAt, kNow.Add(2h));
  EXPECT_EQ(row.LastAutoSyncStatus, "success");
  // The column goes back to null and does not hold an empty string.
  EXPECT_FALSE(row.LastAutoSyncError);
  EXPECT_EQ(row.LastAutoUpdateStatus, "success");
  EXPECT_FALSE(row.LastAutoUpdateError);

  SetNow(kNow.Add(4h));
  // The counts still say three synced and none failed, so the failed status can only come from the
  // error.
  sync_error_ = base::Error(base::ErrorKind::Database, "list sources: locked");
  Scan();
  EXPECT_EQ(Get("u").LastAutoSyncStatus, "failed");
  EXPECT_EQ(Get("u").LastAutoSyncError, "list sources: locked");
}

// A platform with one installed app, "p.old" at version 1, that installs whatever it is asked to.
class OneAppPlatform : public PackageManager {
 public:
  base::Status CancelInstall(const base::Context&, std::string_view, std::string_view) override {
    return base::Ok();
  }
  base::Result<InstallTaskDTO> GetInstallTask(const base::Context&, std::string_view,
                                              std::string_view id) override {
    // Whatever task is asked about has already finished, so no update stays pending.
    return InstallTaskDTO{.TaskID = std::string(id), .Status = "INSTALL_OK"};
  }
  base::Result<std::vector<InstallTaskDTO>> ListInstallTasks(const base::Context&,
                                                             std::string_view) override {
    return std::vector<InstallTaskDTO>{};
  }
  base::Result<InstallResultDTO> InstallQVB(const base::Context&, std::string_view,
                                            const InstallRequestDTO& req) override {
    // Installs arrive from the scheduled run while the test reads the list, hence the lock here
    // and in Installed.
    std::lock_guard lock(mu_);
    installed_.push_back(req.PackageID);
    return InstallResultDTO{.Mode = "task", .TaskID = "t", .Status = "INSTALL_OK"};
  }
  base::Result<std::vector<InstalledApplicationDTO>> QueryInstalled(const base::Context&,
                                                                    std::string_view) override {
    // Version 1 here against version 2 in the cached app is what makes an update available.
    return std::vector<InstalledApplicationDTO>{{.AppID = "p.old", .Version = "1"}};
  }
  std::vector<std::string> Installed() {
    std::lock_guard lock(mu_);
    return installed_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> installed_;
};

// The scheduled update run over a cached app whose stored time an older version wrote as year
// -1: the run reads the app like any other and updates it.
TEST_F(SchedulerTest, AStoredTimeThatCannotBeReadDoesNotFailTheScheduledRun) {
  auto platform = std::make_shared<OneAppPlatform>();
  // Set before Start, so the scheduled run finds this platform and not the server's own.
  s_->pkg = platform;
  auto source = s_->db->ClientSource()
                    .Create()
                    .SetUserID("y")
                    .SetName("Store")
                    .SetURL("https://store.example/index.json")
                    .Save(ctx_);
  ASSERT_TRUE(source) << source.error().message();
  catalogmeta::VersionDTO v;
  v.Version = "2";
  v.DownloadURL = "https://cdn.example/old.qvb";
  v.SHA256 = std::string(64, 'c');
  auto app = s_->db->ClientSourceApp()
                 .Create()
                 .SetSourceID(source->ID)
                 .SetPackageID("p.old")
                 .SetName("Old")
                 .SetSlug("old")
                 .SetLatestVersionJSON(catalogmeta::EncodeVersionDTO(v))
                 .Save(ctx_);
  ASSERT_TRUE(app) << app.error().message();
  // Raw SQL puts the text into the column as it stands, without going through a time value. It
  // needs no WHERE, since there is only one cached app.
  auto raw = s_->db->driver()->Run(ctx_, [&](sqlite::Connection& c) {
    return c.Exec("UPDATE client_source_apps SET updated_at = '-0001-12-31 10:00:00 +0000 UTC'");
  });
  ASSERT_TRUE(raw) << raw.error().message();
  Schedule("y", [](auto& c) { c.SetAutoUpdateEnabled(true); });
  real_updates_ = true;
  Start();
  Scan();
  ent::ClientSyncSetting row = Get("y");
  EXPECT_EQ(row.LastAutoUpdateStatus, "success") << row.LastAutoUpdateError.value_or("");
  EXPECT_EQ(platform->Installed(), std::vector<std::string>{"p.old"});
}

TEST_F(SchedulerTest, ATakenInstallSlotIsTriedAgainAtTheNextScan) {
  // Sync is on and was done just now, so the fix-up and the sync step have nothing to do and only
  // the update step acts.
  Schedule("u", [](auto& c) {
    c.SetAutoSyncEnabled(true).SetLastAutoSyncAt(kNow).SetAutoUpdateEnabled(true);
  });
  Start();
  // The outcome table words this status as skipped, but the scheduler must not record it: a stored
  // time would put the user off for a whole interval.
  update_result_ = {.Status = "already_running"};
  Scan();
  EXPECT_EQ(Updated(), std::vector<std::string>{"u"});
  EXPECT_FALSE(Get("u").LastAutoUpdateAt) << "nothing recorded: the user stays due";
  // The next scan, still within the interval, runs it again.
  update_result_ = {.Status = "no_updates"};
  // The clock has not moved, so this second run happens only because the first left no time
  // behind.
  Scan();
  EXPECT_EQ(Updated(), (std::vector<std::string>{"u", "u"}));
  EXPECT_EQ(Get("u").LastAutoUpdateAt, kNow);
  EXPECT_EQ(Get("u").LastAutoUpdateStatus, "skipped");
  Scan();
  EXPECT_EQ(Updated().size(), 2u) << "recorded: not due until an interval has passed";
}

TEST_F(SchedulerTest, ARecordWithoutARowCreatesOne) {
  Start();
  // The new row has all switches off and both intervals at 60, so recording a result never
  // schedules anything by itself.
  ASSERT_TRUE(sched_->recordAutoUpdateResult(ctx_, "gone", "skipped", ""));
  ent::ClientSyncSetting row = Get("gone");
  EXPECT_FALSE(row.AutoSyncEnabled);
  EXPECT_FALSE(row.AutoUpdateEnabled);
  EXPECT_FALSE(row.SyncOnStartup);
  EXPECT_EQ(row.AutoSyncIntervalMinutes, 60);
  EXPECT_EQ(row.AutoUpdateIntervalMinutes, 60);
  EXPECT_EQ(row.LastAutoUpdateAt, kNow);
  EXPECT_EQ(row.LastAutoUpdateStatus, "skipped");
  EXPECT_FALSE(row.LastAutoUpdateError);
  EXPECT_FALSE(row.LastAutoSyncAt);

  // Each recorder fills only its own columns; the update time of this new row stays empty.
  ASSERT_TRUE(sched_->recordAutoSyncResult(ctx_, "new", "failed", "boom"));
  EXPECT_EQ(Get("new").LastAutoSyncError, "boom");
  EXPECT_FALSE(Get("new").LastAutoUpdateAt);
}

TEST_F(SchedulerTest, TheStartupPassSyncsAndTheFirstScanDoesNotRepeatIt) {
  // Both users are due, but only this one asks for a sync at start-up, so the pass must leave the
  // other to the first scan.
  Schedule("early", [](auto& c) { c.SetSyncOnStartup(true).SetAutoSyncEnabled(true); });
  Schedule("late", [](auto& c) { c.SetAutoSyncEnabled(true); });
  Start(true);
  // The latch opens after the pass has returned, so the recorded time can be read without a race.
  pass_done_.wait();
  EXPECT_EQ(Synced(), std::vector<std::string>{"early"});
  EXPECT_EQ(Get("early").LastAutoSyncAt, kNow);
  Scan();
  EXPECT_EQ(Synced(), (std::vector<std::string>{"early", "late"}));
}

TEST_F(SchedulerTest, ABusyUserIsSkippedWithoutARecord) {
  Schedule("a", [](auto& c) {
    c.SetSyncOnStartup(true).SetAutoSyncEnabled(true).SetAutoUpdateEnabled(true);
  });
  Schedule("b", [](auto& c) { c.SetAutoSyncEnabled(true).SetAutoUpdateEnabled(true); });
  // Must come before Start, or the start-up pass could finish this user before the scan begins.
  Hold("a");
  Start(true);
  WaitSynced(1);  // the start-up pass is syncing a and holds there
  Scan();         // the first scan skips a in both steps
  // The single entry for a is from the start-up pass; the scan adds only b.
  EXPECT_EQ(Synced(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Updated(), std::vector<std::string>{"b"});
  // With no time stored the skipped user is still due, so the skip costs no more than one scan.
  EXPECT_FALSE(Get("a").LastAutoSyncAt);
  EXPECT_FALSE(Get("a").LastAutoUpdateAt);
  Release();
  pass_done_.wait();  // the start-up pass records a once its sync returns
  EXPECT_EQ(Get("a").LastAutoSyncStatus, "success");
  ASSERT_TRUE(sched_->CloseContext(ctx_));
}

TEST_F(SchedulerTest, CloseWaitsForTheScanWithinItsDeadline) {
  Schedule("a", [](auto& c) { c.SetAutoSyncEnabled(true); });
  Schedule("b", [](auto& c) { c.SetAutoSyncEnabled(true); });
  // Both are held because either may come first; the checks below hold for whichever it is.
  Hold("a");
  Hold("b");
  // Without this the close would cancel the context, the sync would end at once and the deadline
  // would never be reached.
  ignore_cancel_ = true;
  Start();
  // Only the tick: waiting for idle here would never return while the sync is held.
  ASSERT_TRUE(ticker_->Tick());
  WaitSynced(1);
  // A close whose deadline passes while a sync still runs gives the deadline's error; closing
  // goes on.
  auto [short_ctx, cancel] = ctx_.WithTimeout(50ms);
  auto early = sched_->CloseContext(short_ctx);
  cancel();
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().Is(base::ErrorKind::DeadlineExceeded));
  // Once the sync returns, under the cancelled context, it records nothing and the scan ends
  // before its next user.
  Release();
  ASSERT_TRUE(sched_->CloseContext(ctx_));
  // One of two due users was begun, so the scan stopped at the cancellation and did not go on to
  // the other.
  EXPECT_EQ(Synced().size(), 1u);
  EXPECT_FALSE(Get(Synced()[0]).LastAutoSyncAt);
  EXPECT_TRUE(sched_->CloseContext(ctx_)) << "a second close waits for the same end";
  EXPECT_FALSE(ticker_->Tick()) << "the wheel is closed";
}

TEST_F(SchedulerTest, ADatabaseClosedUnderARunningScanFailsItCleanly) {
  Schedule("a", [](auto& c) { c.SetAutoSyncEnabled(true).SetAutoUpdateEnabled(true); });
  Hold("a");
  Start();
  ASSERT_TRUE(ticker_->Tick());
  WaitSynced(1);
  // Closed while the sync is held, so the scan has already read its users and meets the closed
  // database only when it tries to record.
  ASSERT_TRUE(s_->db->Close());
  Release();
  ASSERT_TRUE(sched_->WaitIdle(ctx_));  // the record and the update step fail on the closed pool
  EXPECT_TRUE(Updated().empty());
  // A record on a closed database comes back as an error the caller can see.
  EXPECT_FALSE(sched_->recordAutoSyncResult(ctx_, "a", "success", ""));
  // The failed scan must not leave the scheduler stuck: closing still succeeds.
  ASSERT_TRUE(sched_->CloseContext(ctx_));
}

}  // namespace
}  // namespace clientserver
