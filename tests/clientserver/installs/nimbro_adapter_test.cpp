// The platform adapter against the gRPC stand-in: every call, its metadata and deadline, reply
// and error mapping, one connection per call, and the TLS path over a Unix socket.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "clientserver/installs/nimbro_package_manager.hpp"
#include "nimbropkg/identity.hpp"
#include "nimbropkg/install_outcome.hpp"
#include "support/standin/package_manager_standin.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certs.hpp"
#include "support/wait_until.hpp"

namespace clientserver {
namespace {

using namespace std::chrono_literals;
using testsupport::PackageManagerStandIn;
namespace pmpb = testsupport::pmpb;

base::Context Bg() {
  return base::Context::Background();
}

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_ = std::make_unique<PackageManagerStandIn>(
        testsupport::StandInOptions{.unix_socket = dir_.Path("pm.sock")});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with pm_ still
    // null.
    ASSERT_TRUE(standin_->Start());
    pm_ = std::make_unique<nimbroPackageManager>(
        nimbropkg::GatewayOptions{.address = standin_->Target()});
  }

  // Returns a copy of the newest recorded call. ASSERT macros cannot be used in a function that
  // returns a value, so an empty record is reported with EXPECT and a default PMCall is returned,
  // because back() on an empty vector is undefined.
  testsupport::PMCall LastCall() {
    auto calls = standin_->Calls();
    EXPECT_FALSE(calls.empty());
    return calls.empty() ? testsupport::PMCall{} : calls.back();
  }

  testsupport::TempDir dir_;
  std::unique_ptr<PackageManagerStandIn> standin_;
  std::unique_ptr<nimbroPackageManager> pm_;
};

// Runs each operation once for the user; the errors, in the order of the calls.
std::vector<std::optional<base::Error>> CallEach(PackageManager& pm, std::string_view user) {
  // Generic because the five operations return different result types; only success and the error
  // are of interest here.
  auto err = [](const auto& r) -> std::optional<base::Error> {
    if (r) return std::nullopt;
    return r.error();
  };
  // A braced list is evaluated from left to right, so the calls reach the platform in the order
  // written, one after the other. The task "t" need not exist: a lookup that fails still counts as
  // a call made.
  return {err(pm.CancelInstall(Bg(), user, "t")), err(pm.GetInstallTask(Bg(), user, "t")),
          err(pm.ListInstallTasks(Bg(), user)),
          err(pm.InstallQVB(Bg(), user, InstallRequestDTO{.DownloadURL = "https://x/a.qvb"})),
          err(pm.QueryInstalled(Bg(), user))};
}

TEST_F(AdapterTest, EveryCallCarriesTheUserExceptTheLocalOne) {
  // An empty sent list means that the header is absent, not that it is sent with an empty value.
  // Outer blanks are trimmed ("  bob \t" goes out as "bob"), inner ones stay ("ops team"), and
  // "local" is matched by case, so "Local" is sent like a normal user.
  struct Case {
    std::string user;
    std::vector<std::string> sent;
  } cases[] = {
      {"alice", {"alice"}},
      {"  bob \t", {"bob"}},
      {"local", {}},
      {"", {}},
      {"   ", {}},
      {"Local", {"Local"}},
      {"ops team", {"ops team"}},
      {"~!@#$%^&*()", {"~!@#$%^&*()"}},
  };
  for (const Case& c : cases) {
    size_t before = standin_->CallCount();
    (void)CallEach(*pm_, c.user);
    auto calls = standin_->Calls();
    ASSERT_EQ(calls.size(), before + 5);
    std::set<std::string> methods;
    for (size_t i = before; i < calls.size(); ++i) {
      methods.insert(calls[i].method);
      // Metadata gives the list of values under a key, so this also fails if the header is sent
      // twice.
      EXPECT_EQ(calls[i].Metadata("x-vq-user-id"), c.sent)
          << "user \"" << c.user << "\" on " << calls[i].method;
      EXPECT_TRUE(calls[i].Metadata("x-vq-device-id").empty());
    }
    // Five calls make only four method names, because GetInstallTask and ListInstallTasks both go
    // out as QueryPendingTask.
    EXPECT_EQ(methods, (std::set<std::string>{"CancelPendingTask", "QueryPendingTask", "InstallQVB",
                                              "QueryApplication"}));
  }
}

// The check applies to what is left after trimming: the tab in "ops\tteam" is refused although the
// trailing one of "  bob \t" is just cut off, and " \xff " still fails once its blanks are gone.
TEST_F(AdapterTest, AUserIDThatMetadataCannotCarryFailsTheCallNotTheProcess) {
  // Call metadata carries printable ASCII only; gRPC aborts the process on anything else.
  for (std::string user : {"用户", "zoë", "ops\tteam", "a\x01b", "del\x7f", " \xff "}) {
    size_t before = standin_->CallCount();
    for (const auto& err : CallEach(*pm_, user)) {
      ASSERT_TRUE(err) << "user \"" << user << "\"";
      EXPECT_TRUE(err->As<nimbropkg::UnsendableUserID>()) << err->message();
      EXPECT_EQ(err->message(),
                "the user id cannot be sent to the platform: its call metadata carries printable "
                "ASCII only");
    }
    // An unchanged count shows that the id is checked before the RPC starts, for all five
    // operations.
    EXPECT_EQ(standin_->CallCount(), before) << "nothing is dialled for \"" << user << "\"";
  }
  // The next call of a user whose id can be sent goes through.
  EXPECT_TRUE(pm_->QueryInstalled(Bg(), "alice"));
}

// Optional request fields keep their presence, so a value that was not given must stay unset
// instead of being sent as an empty string. Only qvb_url is compared with "" here.
TEST_F(AdapterTest, InstallRequestSetsOnlyWhatIsGiven) {
  ASSERT_TRUE(pm_->InstallQVB(Bg(), "u", InstallRequestDTO{.AppID = 7, .Version = "1.0"}));
  pmpb::InstallQVBRequest bare = LastCall().install;
  EXPECT_EQ(bare.qvb_url(), "");
  // The presence check comes first, to show that the adapter sets the flag itself and the value is
  // not merely a default.
  ASSERT_TRUE(bare.has_wait_unit_done());
  EXPECT_TRUE(bare.wait_unit_done());
  EXPECT_FALSE(bare.has_sha256());
  EXPECT_FALSE(bare.has_pkg_id());
  EXPECT_FALSE(bare.has_tmp_title());

  ASSERT_TRUE(pm_->InstallQVB(Bg(), "u",
                              InstallRequestDTO{.InstallPassword = "never sent",
                                                .MirrorID = "m",
                                                .Name = "Notes",
                                                .PackageID = "org.example.notes",
                                                .DownloadURL = "https://h/notes.qvb?x=1",
                                                .SHA256 = std::string(64, 'a')}));
  pmpb::InstallQVBRequest full = LastCall().install;
  EXPECT_EQ(full.qvb_url(), "https://h/notes.qvb?x=1");
  EXPECT_EQ(full.sha256(), std::string(64, 'a'));
  EXPECT_EQ(full.pkg_id(), "org.example.notes");
  EXPECT_EQ(full.tmp_title(), "Notes");
  EXPECT_TRUE(full.wait_unit_done());
}

// A call that succeeds gives a result even when the task in it ended in an error: INSTALL_ERR
// comes back in the Status field and got holds no error. Callers have to look at the status as
// well.
TEST_F(AdapterTest, InstallReplyMapping) {
  struct Case {
    std::string name;
    std::function<void(pmpb::InstallQVBResponse*)> reply;
    InstallResultDTO want;
  } cases[] = {
      {"no task info", [](pmpb::InstallQVBResponse*) {}, {"nimbro-go-sdk", "", "", ""}},
      {"install error without a call error",
       [](pmpb::InstallQVBResponse* r) {
         r->mutable_task_info()->set_task_id("t1");
         r->mutable_task_info()->set_status(pmpb::INSTALL_ERR);
         r->mutable_task_info()->set_detail("disk full");
       },
       {"nimbro-go-sdk", "t1", "INSTALL_ERR", "disk full"}},
      {"download error",
       [](pmpb::InstallQVBResponse* r) {
         r->mutable_task_info()->set_task_id("t2");
         r->mutable_task_info()->set_status(pmpb::DOWNLOAD_ERR);
       },
       {"nimbro-go-sdk", "t2", "DOWNLOAD_ERR", ""}},
      {"zero status",
       [](pmpb::InstallQVBResponse* r) { r->mutable_task_info()->set_task_id("t3"); },
       {"nimbro-go-sdk", "t3", "Unknown", ""}},
      {"unnamed status number",
       [](pmpb::InstallQVBResponse* r) {
         r->mutable_task_info()->set_task_id("t4");
         // The enum has no name for 42. The number survives the wire and is given as the decimal
         // string "42", while zero becomes "Unknown".
         r->mutable_task_info()->set_status(static_cast<pmpb::PendingTaskStatus>(42));
       },
       {"nimbro-go-sdk", "t4", "42", ""}},
  };
  for (const Case& c : cases) {
    // Replaces the handler of the previous case. Capturing c by reference is enough, since
    // InstallQVB below returns only once the handler has answered, within the same round.
    standin_->OnInstall(
        [&](grpc::ServerContext*, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse* r) {
          c.reply(r);
          return grpc::Status::OK;
        });
    auto got = pm_->InstallQVB(Bg(), "u", InstallRequestDTO{.DownloadURL = "https://h/a.qvb"});
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    // Comparing the JSON forms covers all the fields that a client of the API would see, in one
    // step.
    EXPECT_EQ(boost::json::value(got->ToJSON()), boost::json::value(c.want.ToJSON())) << c.name;
  }
}

TEST_F(AdapterTest, InstalledAppsInPlatformOrderWithEnumNames) {
  // Before any app is set the answer is a success with an empty list, not an error.
  EXPECT_EQ(pm_->QueryInstalled(Bg(), "u").value().size(), 0u);

  // Only the id is set, so this app shows what the zero values become: both statuses still appear
  // by name, while the empty title, version and icon are left out of the JSON.
  pmpb::AppInfo bare;
  bare.set_appid("org.example.bare");
  pmpb::AppInfo full;
  full.set_appid("org.example.full");
  full.set_title("Full");
  full.set_version("2.1");
  full.set_icon("https://h/i.png");
  full.set_status(pmpb::Installed);
  full.set_instance_status(pmpb::Status_Running);
  pmpb::AppInfo odd;
  odd.set_appid("org.example.odd");
  odd.set_status(static_cast<pmpb::AppStatus>(9));
  odd.set_instance_status(static_cast<pmpb::InstanceStatus>(77));
  standin_->SetInstalled({bare, full, odd});

  auto apps = pm_->QueryInstalled(Bg(), "u");
  ASSERT_TRUE(apps) << apps.error().message();
  ASSERT_EQ(apps->size(), 3u);
  // JSON objects compare equal whatever the order of their keys, so the order in the expected text
  // does not matter.
  EXPECT_EQ(boost::json::value((*apps)[0].ToJSON()),
            boost::json::parse(R"({"appid":"org.example.bare","status":"NotInstalled",
              "instanceStatus":"Status_Error","autoUpdateEnabled":false})"));
  EXPECT_EQ(boost::json::value((*apps)[1].ToJSON()),
            boost::json::parse(R"({"appid":"org.example.full","title":"Full","version":"2.1",
              "status":"Installed","instanceStatus":"Status_Running","icon":"https://h/i.png",
              "autoUpdateEnabled":false})"));
  EXPECT_EQ((*apps)[2].Status, "9");
  EXPECT_EQ((*apps)[2].InstanceStatus, "77");
}

TEST_F(AdapterTest, InstallTaskLookup) {
  // total and detail are optional so that a task can leave a field unset, which is different from
  // setting it to zero or to an empty string.
  auto task = [](std::string id, int status, std::optional<uint64_t> total, uint64_t done,
                 std::optional<std::string> detail) {
    pmpb::PendingTaskInfo t;
    t.set_task_id(id);
    t.set_status(static_cast<pmpb::PendingTaskStatus>(status));
    if (total) t.set_total_size(*total);
    t.set_downloaded_size(done);
    if (detail) t.set_detail(*detail);
    return t;
  };
  // The id "dup" is there twice with different contents, to pin down which of the two a lookup
  // returns.
  standin_->SetPendingTasks({
      task("a", pmpb::DOWNLOADING, std::nullopt, 10, std::nullopt),
      task("b", pmpb::INSTALL_OK, 0, 0, "done"),
      task("dup", pmpb::INSTALLING, 100, 50, "first"),
      task("dup", pmpb::INSTALL_OK, 100, 100, "second"),
      task("n", 99, std::nullopt, 0, std::nullopt),
  });
  // Task "a" has no total, so totalSize is missing; "b" has a total that was set to 0, so
  // totalSize is 0 in the output, while its downloadedSize of 0 is left out. "dup" gives the first
  // entry. Ids match exactly: neither "A" nor " a" finds "a".
  struct Case {
    std::string id;
    std::optional<std::string> want;  // none: not found
  } cases[] = {
      {"a", R"({"taskId":"a","status":"DOWNLOADING","downloadedSize":10})"},
      {"b", R"({"taskId":"b","status":"INSTALL_OK","totalSize":0,"detail":"done"})"},
      {"dup",
       R"({"taskId":"dup","status":"INSTALLING","downloadedSize":50,"totalSize":100,"detail":"first"})"},
      {"n", R"({"taskId":"n","status":"99"})"},
      {"A", std::nullopt},
      {" a", std::nullopt},
      {"missing", std::nullopt},
  };
  auto listed = pm_->ListInstallTasks(Bg(), "u");
  ASSERT_TRUE(listed) << listed.error().message();
  std::vector<std::string> ids;
  for (const auto& t : *listed) ids.push_back(t.TaskID + ":" + t.Status);
  // The list keeps the platform's order and both entries with the same id; only the lookup settles
  // on one.
  EXPECT_EQ(ids, (std::vector<std::string>{"a:DOWNLOADING", "b:INSTALL_OK", "dup:INSTALLING",
                                           "dup:INSTALL_OK", "n:99"}));
  for (const Case& c : cases) {
    auto got = pm_->GetInstallTask(Bg(), "u", c.id);
    if (!c.want) {
      ASSERT_FALSE(got) << c.id;
      EXPECT_EQ(got.error().message(), "install task not found");
      continue;
    }
    ASSERT_TRUE(got) << c.id << ": " << got.error().message();
    EXPECT_EQ(boost::json::value(got->ToJSON()), boost::json::parse(*c.want)) << c.id;
  }
}

TEST_F(AdapterTest, CancelSendsTheTaskAndPassesThePlatformError) {
  pmpb::PendingTaskInfo t;
  t.set_task_id("task-9");
  standin_->SetPendingTasks({t});
  ASSERT_TRUE(pm_->CancelInstall(Bg(), "u", "task-9"));
  EXPECT_EQ(LastCall().cancel.task_id(), "task-9");
  // The request can also ask for a mere pause, so the flag has to be off for a real cancel.
  EXPECT_FALSE(LastCall().cancel.only_pause());

  auto again = pm_->CancelInstall(Bg(), "u", "task-9");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "not found: task not found");
  EXPECT_TRUE(again.error().Is(base::ErrorKind::NotFound));
}

TEST_F(AdapterTest, PlatformErrorsArePassedOn) {
  standin_->OnInstall(
      [](grpc::ServerContext*, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse*) {
        return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "app lacks INSTALL_PACKAGE");
      });
  standin_->OnQueryApplication([](grpc::ServerContext*, const pmpb::QueryApplicationRequest&,
                                  pmpb::QueryApplicationResponse*) {
    // With no text from the platform, the message is the kind alone: "unavailable", without a
    // trailing colon.
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, "");
  });
  auto install = pm_->InstallQVB(Bg(), "u", InstallRequestDTO{});
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error().message(), "permission denied: app lacks INSTALL_PACKAGE");
  auto installed = pm_->QueryInstalled(Bg(), "u");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "unavailable");
  EXPECT_TRUE(installed.error().Is(base::ErrorKind::Unavailable));
}

TEST_F(AdapterTest, DeadlinesAreTenSecondsAndSixtyForInstalls) {
  (void)CallEach(*pm_, "u");
  for (const auto& c : standin_->Calls()) {
    // Measured on arrival, so the time left is a little under the limit. The lower bounds allow
    // for a slow machine and still tell the limits apart: an install sent with the 10 s limit
    // would fail the 30 s bound.
    auto left = c.deadline - c.received;
    if (c.method == "InstallQVB") {
      EXPECT_LE(left, 60s) << c.method;
      EXPECT_GT(left, 30s) << c.method;
    } else {
      EXPECT_LE(left, 10s) << c.method;
      EXPECT_GT(left, 5s) << c.method;
    }
  }
  // The caller's earlier deadline is the call's.
  auto [ctx, cancel] = Bg().WithTimeout(3s);
  ASSERT_TRUE(pm_->QueryInstalled(ctx, "u"));
  cancel();
  // With the adapter's own limit alone this would be close to 10 s, so a value of at most 3 s
  // shows that the caller's deadline won.
  EXPECT_LE(LastCall().deadline - LastCall().received, 3s);
}

TEST_F(AdapterTest, CallerCancellationEndsAHeldCall) {
  standin_->OnInstall(
      [this](grpc::ServerContext* sc, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse*) {
        standin_->Hold(sc);
        return grpc::Status::OK;
      });
  auto [ctx, cancel] = Bg().WithCancel();
  std::thread canceller([&, cancel = cancel] {
    // Cancelling only once the handler holds the call makes sure that a call in flight is ended,
    // not one that has yet to be sent.
    ASSERT_TRUE(standin_->WaitHolding(1));
    cancel();
  });
  auto got = pm_->InstallQVB(ctx, "u", InstallRequestDTO{});
  // Join before the assertions: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the process.
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::Canceled)) << got.error().message();
}

// An install whose own deadline passes after the platform took it may still be installing there:
// its error says so (InstallUnanswered), unlike one that never reached the platform or a deadline
// error that the platform answered with.
TEST_F(AdapterTest, OnlyAnInstallThePlatformTookAndLeftUnansweredIsUnanswered) {
  standin_->OnInstall([this](grpc::ServerContext* sc, const pmpb::InstallQVBRequest& req,
                             pmpb::InstallQVBResponse*) {
    if (req.pkg_id() == "held") {
      standin_->Hold(sc);  // until the call's deadline cancels it
      return grpc::Status(grpc::StatusCode::CANCELLED, "given up");
    }
    return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "the platform's own wait ran out");
  });
  const std::string nowhere = "unix:" + dir_.Path("none.sock");
  // All three cases end in the same error kind, DeadlineExceeded. What tells them apart is the
  // message and whether the error carries InstallUnanswered, so code that must know if an install
  // may still be running cannot go by the kind.
  struct Case {
    std::string address, pkg;
    std::chrono::milliseconds timeout;
    std::string message;
    bool unanswered;
  } cases[] = {
      {standin_->Target(), "held", 5s, "deadline exceeded", true},
      {standin_->Target(), "answered", 5s, "deadline exceeded: the platform's own wait ran out",
       false},
      {nowhere, "held", 500ms, "platform gateway " + nowhere + " was not ready before the deadline",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The second argument replaces the usual install deadline, so the held case ends after 5 s
    // instead of 60.
    nimbroPackageManager pm(nimbropkg::GatewayOptions{.address = c.address}, c.timeout);
    auto got = pm.InstallQVB(Bg(), "u",
                             InstallRequestDTO{.PackageID = c.pkg, .DownloadURL = "https://x/a"});
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(base::ErrorKind::DeadlineExceeded));
    EXPECT_EQ(got.error().message(), c.message);
    const auto* unanswered = got.error().As<nimbropkg::InstallUnanswered>();
    ASSERT_EQ(unanswered != nullptr, c.unanswered);
    if (unanswered) {
      // The error carries the limit that was in force for this manager, not a fixed value.
      EXPECT_EQ(unanswered->timeout, c.timeout);
    }
  }
}

TEST_F(AdapterTest, ShutdownLetsTheCallInFlightFinishAndRefusesNewOnes) {
  standin_->OnInstall([this](grpc::ServerContext* sc, const pmpb::InstallQVBRequest&,
                             pmpb::InstallQVBResponse* resp) {
    // Hold returns true when the test releases the call and false when the call ends first, so the
    // task id is sent only after a release.
    if (!standin_->Hold(sc)) return grpc::Status(grpc::StatusCode::CANCELLED, "given up");
    resp->mutable_task_info()->set_task_id("t-1");
    return grpc::Status::OK;
  });
  std::atomic<bool> install_done{false};
  std::thread install([&] {
    auto got = pm_->InstallQVB(Bg(), "u", InstallRequestDTO{.DownloadURL = "https://x/a.qvb"});
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->TaskID, "t-1");
    install_done = true;
  });
  // The install must have reached the platform before Shutdown starts, or it could itself be
  // refused as a new call.
  ASSERT_TRUE(standin_->WaitHolding(1));
  std::atomic<bool> install_done_at_shutdown_end{false};
  std::thread shutdown([&] {
    EXPECT_TRUE(pm_->Shutdown(Bg()));
    // Copied as soon as Shutdown returns. Read after the joins below, install_done would be true
    // in either case and prove nothing.
    install_done_at_shutdown_end = install_done.load();
  });
  // Shutdown has begun once a new call is refused; the held install is still running then.
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    // Early rounds may still succeed, as the shutdown thread may not have got far yet. The message
    // is compared so that some other failure is not taken for the refusal.
    auto r = pm_->QueryInstalled(Bg(), "u");
    return !r && r.error().message() == "the platform client has been shut down";
  }));
  // Shutdown is now refusing calls while the install is still held, which shows that it waits and
  // does not cut the call off.
  EXPECT_FALSE(install_done);
  standin_->Release();
  install.join();
  shutdown.join();
  EXPECT_TRUE(install_done_at_shutdown_end) << "Shutdown returned before the call in flight ended";
}

TEST(AdapterGatewayTest, UnreachableGatewayWaitsOnlyUntilTheDeadline) {
  testsupport::TempDir dir;
  // Constructing the manager with an address where nobody listens is not an error; the trouble
  // shows at the first call.
  nimbroPackageManager pm(nimbropkg::GatewayOptions{.address = "unix:" + dir.Path("none.sock")});
  auto [ctx, cancel] = Bg().WithTimeout(500ms);
  auto got = pm.QueryInstalled(ctx, "u");
  cancel();
  ASSERT_FALSE(got);
  // A missing socket does not fail the call at once as Unavailable. The call waits for the gateway
  // to appear until its 500 ms are over, and its error names the address.
  EXPECT_TRUE(got.error().Is(base::ErrorKind::DeadlineExceeded));
  EXPECT_EQ(got.error().message(), "platform gateway unix:" + dir.Path("none.sock") +
                                       " was not ready before the deadline");
}

TEST(AdapterGatewayTest, EveryCallOpensItsOwnConnection) {
  PackageManagerStandIn standin;  // loopback TCP, where each connection has its own port
  ASSERT_TRUE(standin.Start());
  nimbroPackageManager pm(nimbropkg::GatewayOptions{.address = standin.Target()});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pm.QueryInstalled(Bg(), "u"));
  std::set<std::string> peers;
  for (const auto& c : standin.Calls()) peers.insert(c.peer);
  // The calls run one after another, so a connection kept for reuse would leave a single peer
  // address here.
  EXPECT_EQ(peers.size(), 3u);
}

// The TLS path: the gateway's certificate and the app's are signed by the platform's CA.
class AdapterTLSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificate is issued for the name "localhost". A socket path has no host name to check
    // against, so server_name in the options below has to supply the same one.
    auto server = platform_ca_.IssueServer("gateway", {"localhost"});
    auto client = platform_ca_.IssueClient("store-client");
    standin_ = std::make_unique<PackageManagerStandIn>(testsupport::StandInOptions{
        .unix_socket = dir_.Path("gateway.sock"),
        .tls =
            testsupport::StandInTLS{server.cert_pem, server.key_pem, platform_ca_.ca().cert_pem}});
    ASSERT_TRUE(standin_->Start());
    Write("app.crt", client.cert_pem);
    Write("app.key", client.key_pem);
    Write("ca.crt", platform_ca_.ca().cert_pem);
    options_ = nimbropkg::GatewayOptions{.socket_path = dir_.Path("gateway.sock"),
                                         .cert_file = dir_.Path("app.crt"),
                                         .key_file = dir_.Path("app.key"),
                                         .ca_file = dir_.Path("ca.crt"),
                                         .server_name = "localhost"};
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a manager reads it. Opening it truncates, so a second Write to the same name
  // replaces the contents.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.Path(name)) << text;
  }

  testsupport::TempDir dir_;
  testsupport::TestCA platform_ca_{"platform CA"};
  std::unique_ptr<PackageManagerStandIn> standin_;
  // Tests change these options, or the files they point to, before they build their own manager
  // from them.
  nimbropkg::GatewayOptions options_;
};

TEST_F(AdapterTLSTest, CallsGoThroughWithThePlatformCA) {
  nimbroPackageManager pm(options_);
  auto got = pm.InstallQVB(Bg(), "alice", InstallRequestDTO{.DownloadURL = "https://h/a.qvb"});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Status, "INSTALL_OK");
  EXPECT_EQ(standin_->Calls().at(0).Metadata("x-vq-user-id"), std::vector<std::string>{"alice"});
}

TEST_F(AdapterTLSTest, AGatewayThatCannotBeVerifiedIsRefused) {
  testsupport::TestCA other("another CA");
  struct Case {
    std::string name;
    std::function<void()> change;
  } cases[] = {
      {"a CA that did not sign the gateway", [&] { Write("ca.crt", other.ca().cert_pem); }},
      {"a gateway name its certificate lacks", [&] { options_.server_name = "gateway.example"; }},
  };
  for (const Case& c : cases) {
    // Undoes the change of the previous case, so that each case has one thing wrong and its
    // failure can have no other cause.
    Write("ca.crt", platform_ca_.ca().cert_pem);
    options_.server_name = "localhost";
    c.change();
    nimbroPackageManager pm(options_);
    // A refused handshake is retried until the deadline, so a short one keeps the test from
    // waiting the usual 10 s.
    auto [ctx, cancel] = Bg().WithTimeout(1s);
    auto got = pm.QueryInstalled(ctx, "u");
    cancel();
    EXPECT_FALSE(got) << c.name;
    // No request may reach the gateway, as it would carry the user's id to a peer that was not
    // verified.
    EXPECT_EQ(standin_->CallCount(), 0u) << c.name;
  }
}

TEST_F(AdapterTLSTest, MissingFilesAreNamed) {
  std::filesystem::remove(dir_.Path("app.key"));
  nimbroPackageManager pm(options_);
  auto got = pm.QueryInstalled(Bg(), "u");
  ASSERT_FALSE(got);
  // rfind with position 0 tests for a prefix. The system's reason after the colon is left open, as
  // its wording is not the adapter's.
  EXPECT_EQ(got.error().message().rfind("read app key " + dir_.Path("app.key") + ": ", 0), 0u)
      << got.error().message();
}

}  // namespace
}  // namespace clientserver
