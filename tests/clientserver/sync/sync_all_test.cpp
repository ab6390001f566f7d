// The sync drivers in-process, where the test holds the caller's context: a sync of all sources
// cancelled during its fetches, its bound of four fetches at a time, overlapping syncs of one
// source sharing one fetch whoever leads and leaves, and the fetch deadline passing before the
// answer and while the body is read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clientserver/sync/source_sync.hpp"
#include "clientserver/sync/sync_flight.hpp"
#include "ent/client.hpp"
#include "support/http_peer.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "tests/clientserver/sync/in_process.hpp"
#include "tests/clientserver/sync/sync_fixture.hpp"

namespace clientserver {
namespace {

using testsupport::PeerRequest;
using testsupport::PeerResponse;
using namespace std::chrono_literals;

// Waits (at most the shared wait limit, so a broken driver fails instead of hanging) until pred
// holds.
template <class Pred>
bool WaitFor(std::mutex& mu, std::condition_variable& cv, Pred pred) {
  std::unique_lock lock(mu);
  return cv.wait_for(lock, testsupport::kWaitLimit, pred);
}

class SyncDrivers : public ::testing::Test {
 protected:
  void SetUp() override { Open(std::chrono::seconds(0)); }
  void Open(std::chrono::nanoseconds sync_timeout) {
    server_.reset();
    Config cfg;
    cfg.DBDSN = dir_.Path("client.db");
    cfg.DBMaxOpenConns = 1;
    cfg.DBMaxIdleConns = 1;
    cfg.SessionSecret = "in-process test";
    cfg.SyncTimeout = sync_timeout;
    auto s = Server::New(cfg);
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  int64_t AddSource(const std::string& user, const std::string& url) {
    return synctest::AddSourceRow(*server_, user, url);
  }
  ent::ClientSource Source(int64_t id) { return server_->db->ClientSource().Get(ctx_, id).value(); }
  int64_t AppCount(int64_t id) {
    return server_->db->ClientSourceApp()
        .Query()
        .Where(ent::clientsourceapp::SourceIDEQ(id))
        .Count(ctx_)
        .value_or(-1);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<Server> server_;
  base::Context ctx_ = base::Context::Background();
  testsupport::HttpPeer peer_;
};

TEST_F(SyncDrivers, CancelledDuringTheFetchesSavesAndRecordsNothing) {
  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false;
  peer_.Handle("GET", "/held.json", [&](const PeerRequest&, PeerResponse& w) {
    {
      // Notified under the lock: once the test sees `arrived` it may end and take mu and cv with
      // it, so this thread touches neither after the unlock.
      std::lock_guard lock(mu);
      arrived = true;
      cv.notify_all();
    }
    w.Stream([](testsupport::ChunkWriter& out) {
      if (out.Write("{\"apps\":[")) out.HoldOpen();
    });
  });
  peer_.Handle("GET", "/quick.json", [](const PeerRequest&, PeerResponse& w) {
    w.body = synctest::Catalogue({synctest::App("q.a")});
  });
  peer_.Handle("GET", "/failing.json", [](const PeerRequest&, PeerResponse& w) { w.status = 500; });
  peer_.Start();
  int64_t quick = AddSource("u", peer_.URL("/quick.json"));
  int64_t failing = AddSource("u", peer_.URL("/failing.json"));
  int64_t held = AddSource("u", peer_.URL("/held.json"));

  auto [ctx, cancel] = ctx_.WithCancel();
  SyncAllResult result{7, 7};
  base::Status st;
  std::thread run([&, ctx = ctx] { st = syncAllSources(*server_, ctx, "u", result); });
  ASSERT_TRUE(WaitFor(mu, cv, [&] { return arrived; }));
  cancel();
  run.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrorKind::Canceled)) << st.error().message();
  EXPECT_EQ(result.Success, 0);
  EXPECT_EQ(result.Failed, 0);
  for (int64_t id : {quick, failing, held}) {
    ent::ClientSource s = Source(id);
    EXPECT_FALSE(s.LastSync) << id;
    EXPECT_FALSE(s.LastErrorCode) << id;
    EXPECT_EQ(AppCount(id), 0) << id;
  }
}

TEST_F(SyncDrivers, AtMostFourFetchesAtATime) {
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0, most = 0;
  bool released = false;
  peer_.Handle("GET", "/*", [&](const PeerRequest& r, PeerResponse& w) {
    {
      std::unique_lock lock(mu);
      most = std::max(most, ++in_flight);
      cv.notify_all();
      cv.wait_for(lock, testsupport::kWaitLimit, [&] { return released; });
      --in_flight;
    }
    w.body = synctest::Catalogue({synctest::App("pkg" + r.path.substr(1))});
  });
  peer_.Start();
  std::vector<int64_t> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(AddSource("many", peer_.URL("/" + std::to_string(i))));

  SyncAllResult result;
  base::Status st;
  std::thread run([&] { st = syncAllSources(*server_, ctx_, "many", result); });
  // The first four fetches are held until all four are under way; had a fifth started, it would
  // have been counted too.
  EXPECT_TRUE(WaitFor(mu, cv, [&] { return in_flight == 4; }));
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  run.join();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(result.Success, 9);
  EXPECT_EQ(result.Failed, 0);
  EXPECT_EQ(most, 4);
  for (int64_t id : ids) EXPECT_EQ(AppCount(id), 1);
}

// A single sync of a quick source while a sync of all sources waits on eight held ones answers
// while they are still held: whether the run has fetched the quick source already and holds it
// for its save phase (listed first) or has not come to it yet (listed last). The held fetches are
// let go only once the single sync has answered; a single sync that waited for them would answer
// only after the outbound client's own time limit had cut them, and the run would count them as
// failed.
TEST_F(SyncDrivers, ASingleSyncWaitsForNoOtherSource) {
  Open(std::chrono::minutes(5));  // the held fetches end when the test releases them
  for (bool quick_first : {true, false}) {
    SCOPED_TRACE(quick_first ? "quick source listed first" : "quick source listed last");
    const std::string user = quick_first ? "first" : "last";
    // The listing may follow the order of the URLs or of the rows: both agree here.
    const std::string quick_path = "/" + user + (quick_first ? "/a-quick.json" : "/z-quick.json");
    std::mutex mu;
    std::condition_variable cv;
    int held = 0, held_answered = 0;
    bool released = false;
    // The head goes out at once (no header timeout cuts the wait); the body is held.
    auto hold = [&](const PeerRequest& r, PeerResponse& w) {
      std::string package = "held" + r.path.substr(r.path.rfind('/') + 1);
      w.Stream([&, package](testsupport::ChunkWriter& out) {
        if (!out.Write("{\"apps\":[")) return;
        {
          std::unique_lock lock(mu);
          ++held;
          cv.notify_all();
          cv.wait_for(lock, testsupport::kWaitLimit, [&] { return released; });
          ++held_answered;
        }
        out.Write(synctest::App(package) + "]}");
      });
    };
    std::atomic<int> quick_fetches{0};
    testsupport::HttpPeer peer;  // stopped before what its handlers use goes
    peer.Handle("GET", quick_path, [&](const PeerRequest&, PeerResponse& w) {
      ++quick_fetches;
      w.body = synctest::Catalogue({synctest::App("quick")});
    });
    peer.Handle("GET", "/" + user + "/held/*", hold);
    peer.Start();
    int64_t quick = 0;
    if (quick_first) quick = AddSource(user, peer.URL(quick_path));
    for (int i = 0; i < 8; ++i)
      AddSource(user, peer.URL("/" + user + "/held/" + std::to_string(i)));
    if (!quick_first) quick = AddSource(user, peer.URL(quick_path));

    SyncAllResult all;
    base::Status all_st;
    std::thread run([&] { all_st = syncAllSources(*server_, ctx_, user, all); });
    // Four fetches held: listed first, the quick catalogue is already fetched and waits for the
    // run's save phase; listed last, the run has not started its fetch.
    EXPECT_TRUE(WaitFor(mu, cv, [&] { return held == 4; }));
    EXPECT_EQ(quick_fetches, quick_first ? 1 : 0);

    auto single = syncSource(*server_, ctx_, quick, user);
    bool answered_while_held;
    {
      std::lock_guard lock(mu);
      answered_while_held = held_answered == 0;
      released = true;
    }
    cv.notify_all();
    run.join();
    EXPECT_TRUE(answered_while_held);
    ASSERT_TRUE(single) << single.error().message();
    EXPECT_EQ(single->LastAppCount, 1);
    EXPECT_EQ(AppCount(quick), 1);
    ASSERT_TRUE(all_st) << all_st.error().message();
    EXPECT_EQ(all.Success, 9);
    EXPECT_EQ(all.Failed, 0);
  }
}

// A single sync leads and its caller goes away while a single sync and a sync of all sources
// wait on board; then a sync of all sources leads and goes away while a single sync waits. Each
// time the one fetch is saved and answered to those still waiting.
TEST_F(SyncDrivers, OverlappingSyncsShareOneFetchWhoeverLeadsAndLeaves) {
  Open(std::chrono::minutes(5));  // the held fetch ends when the test releases it, not before
  std::mutex mu;
  std::condition_variable cv;
  int fetches = 0;
  bool released = false;
  peer_.Handle("GET", "/held.json", [&](const PeerRequest&, PeerResponse& w) {
    std::unique_lock lock(mu);
    int round = ++fetches;
    cv.notify_all();
    cv.wait_for(lock, testsupport::kWaitLimit, [&] { return released; });
    released = false;  // the next fetch is held again
    w.body = synctest::Catalogue({synctest::App("round" + std::to_string(round))});
  });
  peer_.Start();
  int64_t id = AddSource("u", peer_.URL("/held.json"));
  auto boarded = [&](size_t n) {
    return testsupport::WaitUntil([&] { return server_->syncFlights->Boarded(id) == n; });
  };
  // With n callers on board the leader's caller goes away, leaving the others on board; then the
  // held fetch is answered.
  auto leader_leaves = [&](size_t n, const base::Context::CancelFunc& leave) {
    EXPECT_TRUE(boarded(n));
    leave();
    EXPECT_TRUE(boarded(n - 1));
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  };
  auto packages = [&] {
    std::vector<std::string> out;
    auto rows = server_->db->ClientSourceApp().Query().All(ctx_);
    for (auto& a : rows.value()) out.push_back(a.PackageID);
    return out;
  };

  auto [first_ctx, leave_first] = ctx_.WithCancel();
  std::thread first([&, c = first_ctx] { (void)syncSource(*server_, c, id, "u"); });
  EXPECT_TRUE(WaitFor(mu, cv, [&] { return fetches == 1; }));
  base::Result<SourceDTO> single = base::Fail(base::ErrorKind::Unknown, "not run");
  SyncAllResult all;
  base::Status all_st;
  std::thread joiner([&] { single = syncSource(*server_, ctx_, id, "u"); });
  std::thread sync_all([&] { all_st = syncAllSources(*server_, ctx_, "u", all); });
  leader_leaves(3, leave_first);
  first.join();
  joiner.join();
  sync_all.join();
  ASSERT_TRUE(single) << single.error().message();
  EXPECT_EQ(single->LastAppCount, 1);
  ASSERT_TRUE(all_st) << all_st.error().message();
  EXPECT_EQ(all.Success, 1);
  EXPECT_EQ(all.Failed, 0);
  EXPECT_EQ(packages(), std::vector<std::string>{"round1"});

  auto [all_ctx, leave_all] = ctx_.WithCancel();
  std::thread leading_all([&, c = all_ctx] { all_st = syncAllSources(*server_, c, "u", all); });
  EXPECT_TRUE(WaitFor(mu, cv, [&] { return fetches == 2; }));
  std::thread joining([&] { single = syncSource(*server_, ctx_, id, "u"); });
  leader_leaves(2, leave_all);
  leading_all.join();
  joining.join();
  ASSERT_FALSE(all_st);
  EXPECT_TRUE(all_st.error().Is(base::ErrorKind::Canceled)) << all_st.error().message();
  ASSERT_TRUE(single) << single.error().message();
  EXPECT_EQ(packages(), std::vector<std::string>{"round2"});
  std::lock_guard lock(mu);
  EXPECT_EQ(fetches, 2);
}

TEST_F(SyncDrivers, DeadlineBeforeTheAnswerAndWhileTheBodyIsRead) {
  Open(std::chrono::milliseconds(300));
  // Neither peer ever finishes: only the fetch deadline ends the exchange.
  peer_.Handle("GET", "/silent.json",
               [this](const PeerRequest&, PeerResponse&) { peer_.Sleep(std::chrono::minutes(5)); });
  peer_.Handle("GET", "/stalled.json", [](const PeerRequest&, PeerResponse& w) {
    w.Stream([](testsupport::ChunkWriter& out) {
      if (out.Write("{\"apps\":[")) out.HoldOpen();
    });
  });
  peer_.Start();
  for (const char* path : {"/silent.json", "/stalled.json"}) {
    int64_t id = AddSource("slow", peer_.URL(path));
    auto r = syncSource(*server_, ctx_, id, "slow");
    ASSERT_FALSE(r) << path;
    const auto* e = r.error().As<sourceSyncError>();
    ASSERT_TRUE(e) << path << ": " << r.error().message();
    EXPECT_EQ(e->code, "network") << path;
    EXPECT_EQ(e->status, 502) << path;
    EXPECT_EQ(e->message, "Could not reach source") << path;
    EXPECT_EQ(Source(id).LastErrorCode, "network") << path;
  }
}

}  // namespace
}  // namespace clientserver
