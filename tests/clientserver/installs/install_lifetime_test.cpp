// How long a platform install lives, in-process over a real database and the gRPC stand-in: once
// asked for, it runs to its own end whatever the browser does; a browser leaving an update run
// ends the run as a cancel does; the service's stop waits for the install under way (a manual
// one, an update run's, the scheduler's) and records what the platform answered, starts no other,
// and cuts only an install still running when its time is up, whose row then says that its
// outcome is unknown, as does the row of an install that the platform did not answer in time.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <future>

#include "catalogmeta/version.hpp"
#include "clientserver/installs/install_api.hpp"
#include "clientserver/installs/nimbro_package_manager.hpp"
#include "clientserver/installs/platform_outcome.hpp"
#include "clientserver/installs/update_queue.hpp"
#include "clientserver/scheduler/source_sync_scheduler.hpp"
#include "clientserver/test_server.hpp"
#include "ent/client.hpp"
#include "support/standin/package_manager_standin.hpp"
#include "support/wait_until.hpp"

namespace clientserver {
namespace {

using namespace std::chrono_literals;
namespace pmpb = testsupport::pmpb;

const std::string kUnknown(kInstallOutcomeUnknown);

class InstallLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin_.Start());
    auto made = testing::NewTestServer(
        dir_, {.packages = std::make_shared<nimbroPackageManager>(
                   nimbropkg::GatewayOptions{.address = standin_.Target()}, install_timeout_),
               .schedulerTicker = ticker_});
    ASSERT_TRUE(made) << made.error().message();
    s_ = *made;
    // No background work on these rows, unless the test ticks the scheduler itself.
    if (!scheduled_) {
      ASSERT_TRUE(s_->syncScheduler->CloseContext(ctx_));
    }
    // Every install is held until the test releases it (or the call is cut); a released one
    // succeeds.
    standin_.OnInstall([this](grpc::ServerContext* sc, const pmpb::InstallQVBRequest& req,
                              pmpb::InstallQVBResponse* resp) {
      if (!standin_.Hold(sc)) return grpc::Status(grpc::StatusCode::CANCELLED, "given up");
      resp->mutable_task_info()->set_task_id("t-" + req.pkg_id());
      resp->mutable_task_info()->set_status(pmpb::INSTALL_OK);
      return grpc::Status::OK;
    });
  }
  void TearDown() override {
    standin_.Release();
    ticker_->Stop();
    if (s_) (void)s_->CloseContext(ctx_);
  }

  // A cached app of the user's source, version 2, package `pkg`.
  int64_t App(const std::string& user, const std::string& pkg) {
    if (!source_) {
      source_ = s_->db->ClientSource()
                    .Create()
                    .SetUserID(user)
                    .SetName("S")
                    .SetURL("https://s.example/source/v2/index.json")
                    .Save(ctx_)
                    .value()
                    .ID;
    }
    catalogmeta::VersionDTO v;
    v.Version = "2";
    v.DownloadURL = "https://cdn.example/" + pkg + ".qvb";
    v.SHA256 = std::string(64, 'a');
    return s_->db->ClientSourceApp()
        .Create()
        .SetSourceID(source_)
        .SetPackageID(pkg)
        .SetName(pkg)
        .SetSlug(pkg)
        .SetLatestVersionJSON(catalogmeta::EncodeVersionDTO(v))
        .Save(ctx_)
        .value()
        .ID;
  }
  // A request of the user with its own cancellation (the browser leaving).
  http::Request Request(const std::string& user, std::string body) {
    http::Request r;
    r.method = "POST";
    r.headers.Add("x-vq-user-id", user);
    r.content_length = static_cast<int64_t>(body.size());
    r.body = std::move(body);
    auto [ctx, cancel] = base::Context::Background().WithCancel();
    r.ctx = ctx;
    leave_ = cancel;
    return r;
  }
  // The rows as "package:result:error", oldest first.
  std::vector<std::string> Rows(const std::string& user) {
    auto rows = s_->db->ClientInstallHistory()
                    .Query()
                    .Where(ent::clientinstallhistory::UserIDEQ(user))
                    .Order(ent::Asc(ent::clientinstallhistory::FieldID))
                    .All(ctx_);
    EXPECT_TRUE(rows);
    std::vector<std::string> out;
    for (const auto& row : rows.value_or(std::vector<ent::ClientInstallHistory>{})) {
      out.push_back(row.PackageID + ":" + row.Result + ":" + row.Error);
    }
    return out;
  }
  static std::vector<std::string> Items(const boost::json::value& result) {
    std::vector<std::string> out;
    for (const auto& i : result.at("items").as_array()) {
      out.push_back(std::string(i.at("packageId").as_string()) + ":" +
                    std::string(i.at("status").as_string()));
    }
    return out;
  }
  // The user's install of a new app `pkg` in a task of its own (its request kept in install_).
  std::future<apiResponse> StartInstall(const std::string& pkg) {
    int64_t app = App("u", pkg);
    install_ = Request("u", "{\"appId\":" + std::to_string(app) + "}");
    return std::async(std::launch::async, [this] { return handleInstall(*s_, install_); });
  }
  // The install of "p.one" succeeded, and its row says so.
  void ExpectInstalled(std::future<apiResponse>& answer) {
    auto got = answer.get();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->body.at("status"), "INSTALL_OK");
    EXPECT_EQ(Rows("u"), std::vector<std::string>{"p.one:SUCCESS:"});
  }
  // The service's stop with the time given, in a task of its own, once the install under way is
  // held; returns when the stop has begun.
  std::future<base::Status> StartStop(std::chrono::seconds time) {
    EXPECT_TRUE(standin_.WaitHolding(1));
    auto stopped = std::async(std::launch::async, [this, time] {
      auto [deadline, cancel] = ctx_.WithTimeout(time);
      base::Status st = s_->Stop(deadline);
      cancel();
      return st;
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return s_->stopping.Done(); }));
    return stopped;
  }
  // The stop waits for the held install, which the platform then finishes.
  void StopAndRelease() {
    auto stopped = StartStop(120s);
    EXPECT_EQ(standin_.Holding(), 1u) << "the stop let the install go on";
    standin_.Release();
    base::Status st = stopped.get();
    EXPECT_TRUE(st) << st.error().message();
  }
  // The platform holds the install past the stop's time: the stop cuts it and says so.
  void StopAndHold() {
    base::Status st = StartStop(3s).get();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(base::ErrorKind::DeadlineExceeded)) << st.error().message();
  }
  size_t InstallCalls() const {
    size_t n = 0;
    for (const auto& c : standin_.Calls()) n += c.method == "InstallQVB";
    return n;
  }

  bool scheduled_ = false;
  std::chrono::milliseconds install_timeout_ = nimbropkg::kInstallTimeout;
  std::shared_ptr<timingwheel::ManualTicker> ticker_ =
      std::make_shared<timingwheel::ManualTicker>();
  testsupport::TempDir dir_;
  testsupport::PackageManagerStandIn standin_{
      testsupport::StandInOptions{.unix_socket = dir_.Path("pm.sock")}};
  base::Context ctx_ = base::Context::Background();
  std::shared_ptr<Server> s_;
  int64_t source_ = 0;
  base::Context::CancelFunc leave_;
  http::Request install_;
};

TEST_F(InstallLifetime, AnInstallRunsToItsEndAfterTheBrowserHasLeft) {
  auto answer = StartInstall("p.one");
  ASSERT_TRUE(standin_.WaitHolding(1));
  leave_();  // the browser goes; the platform goes on
  standin_.Release();
  ExpectInstalled(answer);
}

TEST_F(InstallLifetime, StopWaitsForTheInstallUnderWayAndRecordsWhatThePlatformDid) {
  auto answer = StartInstall("p.one");
  StopAndRelease();
  ExpectInstalled(answer);
}

TEST_F(InstallLifetime, StopCutsAnInstallStillRunningAtItsDeadlineAndItsOutcomeIsUnknown) {
  auto answer = StartInstall("p.one");
  StopAndHold();
  auto got = answer.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().status, 502);
  EXPECT_EQ(got.error().code, "INSTALL_FAILED");
  EXPECT_EQ(got.error().message, kUnknown);
  EXPECT_EQ(Rows("u"), std::vector<std::string>{"p.one:FAILED:" + kUnknown});
}

// Three updates; the first is held when the browser leaves or the service stops.
class UpdateRunLifetime : public InstallLifetime {
 protected:
  void SetUp() override {
    InstallLifetime::SetUp();
    for (std::string pkg : {"p.a", "p.b", "p.c"}) App("u", pkg);
    std::vector<pmpb::AppInfo> installed;
    for (std::string pkg : {"p.a", "p.b", "p.c"}) {
      pmpb::AppInfo a;
      a.set_appid(pkg);
      a.set_version("1");
      installed.push_back(a);
    }
    standin_.SetInstalled(installed);
  }
  // The user's run, in a task of its own, once its first install is held.
  std::future<apiResponse> Start() {
    install_ = Request("u", "");
    auto run =
        std::async(std::launch::async, [this] { return handleRunUpdateQueue(*s_, install_); });
    EXPECT_TRUE(standin_.WaitHolding(1));
    return run;
  }
  // The run ended "cancelled" with these items; its answer's body.
  boost::json::value ExpectCancelled(std::future<apiResponse>& run,
                                     const std::vector<std::string>& items) {
    auto got = run.get();
    EXPECT_TRUE(got) << got.error().message;
    if (!got) return nullptr;
    EXPECT_EQ(got->body.at("status"), "cancelled");
    EXPECT_EQ(Items(got->body), items);
    return got->body;
  }
};

TEST_F(UpdateRunLifetime, ABrowserLeavingEndsTheRunAsACancelDoes) {
  auto run = Start();
  leave_();
  standin_.Release();
  ExpectCancelled(run, {"p.a:success", "p.b:cancelled", "p.c:cancelled"});
  EXPECT_EQ(Rows("u"), std::vector<std::string>{"p.a:SUCCESS:"});
  EXPECT_FALSE(s_->installCoordinator->queueSnapshot("u").has_value()) << "the slot is free";
}

TEST_F(UpdateRunLifetime, StopLetsTheAppUnderWayFinishAndStartsNoOther) {
  auto run = Start();
  StopAndRelease();
  ExpectCancelled(run, {"p.a:success", "p.b:cancelled", "p.c:cancelled"});
  EXPECT_EQ(Rows("u"), std::vector<std::string>{"p.a:SUCCESS:"});
  EXPECT_EQ(InstallCalls(), 1u);
}

TEST_F(UpdateRunLifetime, AnAppStillInstallingAtTheStopsDeadlineHasAnUnknownOutcome) {
  auto run = Start();
  StopAndHold();
  auto body = ExpectCancelled(run, {"p.a:failed", "p.b:cancelled", "p.c:cancelled"});
  EXPECT_EQ(body.at("items").at(0).at("detail").as_string(), kUnknown);
  EXPECT_EQ(Rows("u"), std::vector<std::string>{"p.a:FAILED:" + kUnknown});
  EXPECT_EQ(InstallCalls(), 1u);
}

// The stop closes the count of platform installs before it marks itself begun; a request that
// found the stop not begun a moment earlier is refused by the count, so that a stop beginning
// between that check and the platform call lets no install start. The count is closed by hand
// here, as at that moment: the install is refused without a row or a slot, and the run's apps
// end cancelled.
TEST_F(UpdateRunLifetime, AStopBeginningAfterTheRequestsCheckAdmitsNoInstall) {
  standin_.Release();  // an install that got through would be answered at once
  s_->platformInstalls.Close();
  ASSERT_FALSE(s_->stopping.Done());
  http::Request r = Request("u", "{\"appId\":" + std::to_string(App("u", "p.new")) + "}");
  auto refused = handleInstall(*s_, r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 503);
  EXPECT_EQ(refused.error().code, "SERVICE_STOPPING");

  install_ = Request("u", "");
  auto run = handleRunUpdateQueue(*s_, install_);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->body.at("status"), "cancelled") << "the install's slot was left taken";
  EXPECT_EQ(Items(run->body),
            (std::vector<std::string>{"p.a:cancelled", "p.b:cancelled", "p.c:cancelled"}));
  EXPECT_EQ(Rows("u"), std::vector<std::string>{});
  EXPECT_EQ(InstallCalls(), 0u);
}

TEST(InstallOutcomeText, NamesTheDeadlineThePlatformMissed) {
  struct Case {
    std::chrono::milliseconds timeout;
    std::string within;
  } cases[] = {{nimbropkg::kInstallTimeout, "60 s"}, {5s, "5 s"}, {1500ms, "1500 ms"}};
  for (const Case& c : cases) {
    EXPECT_EQ(installOutcomeUnanswered(c.timeout),
              "install outcome unknown: the platform did not answer within " + c.within +
                  " and may still finish the install");
  }
}

// The platform takes the install of "p.a" (or of a single app) and does not answer within the
// install deadline, shortened here to 5 s: the platform may still install it, so the answer and
// the row say that the outcome is unknown, as for an install that the stop cut. The other apps
// are answered at once.
class UnansweredInstall : public UpdateRunLifetime {
 protected:
  void SetUp() override {
    install_timeout_ = 5s;
    UpdateRunLifetime::SetUp();
    standin_.OnInstall([this](grpc::ServerContext* sc, const pmpb::InstallQVBRequest& req,
                              pmpb::InstallQVBResponse* resp) {
      if (req.pkg_id() == "p.a" || req.pkg_id() == "p.one") {
        standin_.Hold(sc);  // until the call's deadline cancels it
        return grpc::Status(grpc::StatusCode::CANCELLED, "given up");
      }
      resp->mutable_task_info()->set_task_id("t-" + req.pkg_id());
      resp->mutable_task_info()->set_status(pmpb::INSTALL_OK);
      return grpc::Status::OK;
    });
  }
  const std::string unanswered_ =
      "install outcome unknown: the platform did not answer within 5 s and may still finish the "
      "install";
};

TEST_F(UnansweredInstall, TheInstallRouteSaysItsOutcomeIsUnknown) {
  auto answer = StartInstall("p.one");
  auto got = answer.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().status, 502);
  EXPECT_EQ(got.error().code, "INSTALL_FAILED");
  EXPECT_EQ(got.error().message, unanswered_);
  EXPECT_EQ(Rows("u"), std::vector<std::string>{"p.one:FAILED:" + unanswered_});
}

TEST_F(UnansweredInstall, AnUpdateRunSaysItsOutcomeIsUnknownAndGoesOn) {
  install_ = Request("u", "");
  auto run = handleRunUpdateQueue(*s_, install_);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(Items(run->body),
            (std::vector<std::string>{"p.a:failed", "p.b:success", "p.c:success"}));
  EXPECT_EQ(run->body.at("items").at(0).at("detail").as_string(), unanswered_);
  EXPECT_EQ(Rows("u"), (std::vector<std::string>{"p.a:FAILED:" + unanswered_,
                                                 "p.b:SUCCESS:", "p.c:SUCCESS:"}));
}

// The scheduler's automatic update of the same three apps, its scan ticked by the test.
class ScheduledUpdateLifetime : public UpdateRunLifetime {
 protected:
  void SetUp() override {
    scheduled_ = true;
    UpdateRunLifetime::SetUp();
    // Automatic updates on; the automatic sync has just run, so the scan only updates.
    ASSERT_TRUE(s_->db->ClientSyncSetting()
                    .Create()
                    .SetUserID("u")
                    .SetAutoSyncEnabled(true)
                    .SetLastAutoSyncAt(base::Now())
                    .SetAutoUpdateEnabled(true)
                    .Save(ctx_));
    ASSERT_TRUE(ticker_->Tick());
  }
  // The scan has returned (with its rows written).
  void WaitScan() { EXPECT_TRUE(s_->syncScheduler->CloseContext(ctx_)); }
};

TEST_F(ScheduledUpdateLifetime, StopLetsTheAppUnderWayFinishAndStartsNoOther) {
  StopAndRelease();
  WaitScan();
  EXPECT_EQ(Rows("u"), std::vector<std::string>{"p.a:SUCCESS:"});
  EXPECT_EQ(InstallCalls(), 1u);
}

TEST_F(ScheduledUpdateLifetime, AnAppStillInstallingAtTheStopsDeadlineHasAnUnknownOutcome) {
  StopAndHold();
  WaitScan();
  EXPECT_EQ(Rows("u"), std::vector<std::string>{"p.a:FAILED:" + kUnknown});
  EXPECT_EQ(InstallCalls(), 1u);
}

}  // namespace
}  // namespace clientserver
