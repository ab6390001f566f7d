// SIGTERM to the built service while the gRPC stand-in holds an install's answer, as when the
// platform restarts the service in the middle of an install: the stop waits for the platform,
// and the browser's answer and the history row tell what the platform did; an install still held
// when the stop's time is up is cut, and its row says that its outcome is unknown; an install or
// an update run asked for meanwhile on a connection still open starts nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "base/strings.hpp"
#include "clientserver/installs/catalogue_suite.hpp"
#include "clientserver/installs/platform_outcome.hpp"
#include "http/test_client.hpp"
#include "support/listening.hpp"
#include "support/wait_until.hpp"

namespace installs_test {
namespace {

const std::string kUnknown(clientserver::kInstallOutcomeUnknown);

// A service, a stand-in and a database of their own for each test, since each test stops its
// service.
class InstallStop : public CatalogueSuite {
 protected:
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
  void SetUp() override {
    InstallsSuite::SetUpTestSuite();
    // Every install is held until the test releases it, then succeeds; a call that the service
    // gives up answers as cancelled.
    standin_->OnInstall([](grpc::ServerContext* sc, const pmpb::InstallQVBRequest& req,
                           pmpb::InstallQVBResponse* resp) {
      if (!standin_->Hold(sc)) return grpc::Status(grpc::StatusCode::CANCELLED, "given up");
      resp->mutable_task_info()->set_task_id("task-" + req.pkg_id());
      resp->mutable_task_info()->set_status(pmpb::INSTALL_OK);
      return grpc::Status::OK;
    });
  }
  void TearDown() override {
    if (standin_) standin_->Release();
    InstallsSuite::TearDownTestSuite();
    svc_ = nullptr;
    store_ = nullptr;
    standin_ = nullptr;
    dir_ = nullptr;
  }

  // SIGTERM once the install is held; returns when the shutdown has begun (the listener is
  // closed).
  static void Terminate() {
    ASSERT_TRUE(standin_->WaitHolding(1));
    svc_->Signal(SIGTERM);
    const std::string& addr = svc_->Addr();
    auto port = static_cast<uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1)));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !testsupport::ListensOn(svc_->Pid(), port); }));
  }
  static int ExitCode() {
    auto code = svc_->Wait();
    EXPECT_TRUE(code.has_value()) << "still running\n" << svc_->Stderr();
    return code.value_or(-1);
  }
};

TEST_F(InstallStop, AnInstallThatThePlatformFinishesDuringTheStopIsAnsweredAndRecordedAsDone) {
  int64_t app = App(Source("stop-a"), Version("2.0", "https://cdn.example/notes-2.qvb"));
  auto answer =
      std::async(std::launch::async, [&] { return Call("stop-a", "POST", "/install", Body(app)); });
  Terminate();
  standin_->Release();
  Answer a = answer.get();
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json.at("status"), "INSTALL_OK");
  EXPECT_EQ(ExitCode(), 0) << svc_->Stderr();
  auto rows = History("stop-a");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].result, "SUCCESS");
  EXPECT_EQ(rows[0].error, "");
  EXPECT_EQ(rows[0].version, "2.0");
}

TEST_F(InstallStop, AnInstallStillHeldWhenTheStopsTimeIsUpHasAnUnknownOutcome) {
  int64_t app = App(Source("stop-b"), Version("2.0", "https://cdn.example/notes-2.qvb"));
  auto answer = std::async(std::launch::async, [&] {
    return svc_->Do("POST", "/api/client/v1/install", Body(app), {{"x-vq-user-id", "stop-b"}});
  });
  Terminate();
  EXPECT_EQ(ExitCode(), 1) << svc_->Stderr();
  EXPECT_TRUE(base::Contains(svc_->Stderr(), "Store client stopped: context deadline exceeded"))
      << svc_->Stderr();
  auto rows = History("stop-b");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].result, "FAILED");
  EXPECT_EQ(rows[0].error, kUnknown);
  // The browser learns the same when its answer still reaches it before the service ends.
  auto a = answer.get();
  if (a.status != 0) {
    ExpectAPIError(Answer{a.status, a.body, {}}, 502, "INSTALL_FAILED", kUnknown);
  }
}

TEST_F(InstallStop, AnUpdateRunFinishesItsAppUnderWayAndStartsNoOther) {
  int64_t src = Source("stop-u");
  std::vector<pmpb::AppInfo> installed;
  for (std::string n : {"a", "b", "c"}) {
    App(src, Version("2.0", "https://cdn.example/" + n + "-2.qvb"), {}, "org.example." + n, n);
    installed.push_back(InstalledApp("org.example." + n, "1.0"));
  }
  standin_->SetInstalled(installed);
  auto answer =
      std::async(std::launch::async, [&] { return Call("stop-u", "POST", "/updates/run"); });
  Terminate();
  standin_->Release();
  Answer a = answer.get();
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json.at("status"), "cancelled") << a.body;
  std::vector<std::string> items;
  for (const auto& i : a.json.at("items").as_array()) {
    items.push_back(std::string(i.at("packageId").as_string()) + ":" +
                    std::string(i.at("status").as_string()));
  }
  EXPECT_EQ(items, (std::vector<std::string>{"org.example.a:success", "org.example.b:cancelled",
                                             "org.example.c:cancelled"}));
  EXPECT_EQ(ExitCode(), 0) << svc_->Stderr();
  EXPECT_EQ(Installs().size(), 1u);
  auto rows = History("stop-u");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].package, "org.example.a");
  EXPECT_EQ(rows[0].result, "SUCCESS");
}

// A browser's kept connection is served while the stop waits for another user's install. An
// install and an update run asked for on it then are refused with 503: no history row, no call
// of any kind reaches the platform, and the install under way ends as before.
TEST_F(InstallStop, AnInstallOrUpdateRunAskedForDuringTheStopStartsNothing) {
  // Only the first user's install is held; any other would be answered at once.
  standin_->OnInstall([](grpc::ServerContext* sc, const pmpb::InstallQVBRequest& req,
                         pmpb::InstallQVBResponse* resp) {
    if (req.pkg_id() == "org.example.held" && !standin_->Hold(sc)) {
      return grpc::Status(grpc::StatusCode::CANCELLED, "given up");
    }
    resp->mutable_task_info()->set_task_id("task-" + req.pkg_id());
    resp->mutable_task_info()->set_status(pmpb::INSTALL_OK);
    return grpc::Status::OK;
  });
  int64_t held = App(Source("stop-k1"), Version("2.0", "https://cdn.example/held-2.qvb"), {},
                     "org.example.held");
  int64_t fresh = App(Source("stop-k2"), Version("2.0", "https://cdn.example/fresh-2.qvb"), {},
                      "org.example.fresh");
  // An update run of the second user would have an app to update.
  standin_->SetInstalled({InstalledApp("org.example.fresh", "1.0")});

  const std::string& addr = svc_->Addr();
  httptest::Client kept(static_cast<uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1))));
  auto opened = kept.Request("GET", "/healthz");
  ASSERT_TRUE(opened && opened->status == 200);
  auto answer = std::async(std::launch::async,
                           [&] { return Call("stop-k1", "POST", "/install", Body(held)); });
  auto post = [&](const std::string& path, const std::string& body) {
    return kept.Request("POST", "/api/client/v1" + path,
                        "x-vq-user-id: stop-k2\r\nContent-Type: application/json\r\n", body);
  };
  Terminate();
  // The listener closes just before the stop begins. It has begun once an install of an app that
  // does not exist is no longer answered "not found"; that records nothing and reaches no
  // platform.
  int probed = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    auto a = post("/install", Body(0));
    probed = a ? a->status : -1;
    return probed != 404;
  }));
  ASSERT_EQ(probed, 503);
  size_t calls = standin_->CallCount();

  struct Case {
    std::string path, body;
  } cases[] = {{"/install", Body(fresh)}, {"/updates/run", "{}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto a = post(c.path, c.body);
    ASSERT_TRUE(a) << "no answer on the kept connection";
    EXPECT_EQ(a->Header("Content-Type"), "application/json");
    ExpectError(Answer{a->status, a->body, {}}, 503, "SERVICE_STOPPING",
                "The service is stopping; try again once it has restarted");
  }
  EXPECT_EQ(standin_->CallCount(), calls) << "a refused request reached the platform";
  EXPECT_EQ(History("stop-k2").size(), 0u);

  standin_->Release();
  Answer a = answer.get();
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(ExitCode(), 0) << svc_->Stderr();
  ASSERT_EQ(Installs().size(), 1u);
  EXPECT_EQ(Installs()[0].install.pkg_id(), "org.example.held");
  auto rows = History("stop-k1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].result, "SUCCESS");
  EXPECT_EQ(History("stop-k2").size(), 0u);
}

}  // namespace
}  // namespace installs_test
