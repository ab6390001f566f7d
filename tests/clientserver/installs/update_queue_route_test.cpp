// The update queue over real HTTP against the built service and the gRPC stand-in: which apps a
// run installs and in what order, its final statuses, mirrors, snapshots, cancellation and the
// slot it shares with manual installs.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "clientserver/installs/catalogue_suite.hpp"

namespace installs_test {
namespace {

class UpdateQueue : public CatalogueSuite {
 protected:
  // The items as "package:status", in order.
  static std::vector<std::string> Items(const js::value& result) {
    std::vector<std::string> out;
    // Answers such as "no_updates" may carry no items member at all; that reads as an empty list.
    if (!result.as_object().contains("items")) return out;
    for (const auto& i : result.at("items").as_array()) {
      out.push_back(std::string(i.at("packageId").as_string()) + ":" +
                    std::string(i.at("status").as_string()));
    }
    return out;
  }
  // Installs of these packages fail with "no space left"; any other succeeds.
  static void FailInstallsOf(std::set<std::string> packages) {
    // The set is captured by value because the handler is called long after this function has
    // returned.
    standin_->OnInstall([packages](grpc::ServerContext*, const pmpb::InstallQVBRequest& req,
                                   pmpb::InstallQVBResponse* resp) {
      if (packages.contains(req.pkg_id())) {
        return grpc::Status(grpc::StatusCode::INTERNAL, "no space left");
      }
      resp->mutable_task_info()->set_task_id("t-" + req.pkg_id());
      resp->mutable_task_info()->set_status(pmpb::INSTALL_OK);
      resp->mutable_task_info()->set_detail("done " + req.pkg_id());
      return grpc::Status::OK;
    });
  }
  // A run as the browser starts one without a body (a declared length of 0).
  static Answer RunAll(const std::string& user) {
    auto r = svc_->Do("POST", "/api/client/v1/updates/run", "",
                      {{"x-vq-user-id", user}, {"Content-Length", "0"}});
    Answer a{r.status, r.body, {}};
    boost::system::error_code ec;
    // Parsing with an error code does not throw on a malformed body; the caller gets a null value
    // and the body is still there for the failure message.
    a.json = js::parse(r.body, ec);
    // An expectation and not an assertion, since a fatal assertion cannot be used in a function
    // that returns a value.
    EXPECT_EQ(a.status, 200) << a.body;
    return a;
  }
  // The raw text, for tests that pin the whole body including its final newline.
  static std::string Run(const std::string& user) { return RunAll(user).body; }
};

TEST_F(UpdateQueue, FullRunInNameOrderWithItsRows) {
  const std::string user = "uq-full";
  int64_t src = Source(user);
  // Beta is stored before Alpha, so the expected order can only come from sorting and not from
  // insertion.
  App(src, Version("2.0", "https://cdn.example/b-2.qvb"), {}, "pkg.b", "Beta");
  App(src, Version("1.5", "https://cdn.example/a-15.qvb"), {}, "pkg.a", "Alpha");
  App(src, Version("9.0", "https://cdn.example/p.qvb"), {}, "pkg.locked", "Locked", true);
  App(src, Version("1.0", "https://cdn.example/same.qvb"), {}, "pkg.same", "Same");
  App(src, Version("3.0", "https://cdn.example/off.qvb"), {}, "pkg.absent", "Absent");
  // Of five apps two qualify: pkg.a goes from 1.0 to 1.5, and pkg.b from 1.9 to 2.0 although it is
  // reported in capitals. pkg.same is already current, pkg.absent is not installed and pkg.locked
  // is protected.
  standin_->SetInstalled({InstalledApp("pkg.a", "1.0"), InstalledApp("PKG.B", "1.9"),
                          InstalledApp("pkg.locked", "1.0"), InstalledApp("pkg.same", "1.0")});
  FailInstallsOf({});

  auto a = RunAll(user);
  // The whole answer is compared, so an extra field would fail too; only the app ids are taken
  // from the answer itself. The status is "partial" although both installs succeed, because the
  // protected app remains and is counted in passwordRequired.
  EXPECT_EQ(a.json, js::parse(R"({"status":"partial","items":[
      {"appId":)" + std::to_string(a.json.at("items").at(0).at("appId").as_int64()) +
                              R"(,"sourceId":)" + std::to_string(src) + R"(,
       "sourceName":"Main store","packageId":"pkg.a","appName":"Alpha",
       "installedVersion":"1.0","version":"1.5","status":"success","detail":"done pkg.a"},
      {"appId":)" + std::to_string(a.json.at("items").at(1).at("appId").as_int64()) +
                              R"(,"sourceId":)" + std::to_string(src) + R"(,
       "sourceName":"Main store","packageId":"pkg.b","appName":"Beta",
       "installedVersion":"1.9","version":"2.0","status":"success","detail":"done pkg.b"}],
      "passwordRequired":1})"));
  auto calls = Installs();
  // Guards the index below: with fewer than two calls the unsigned subtraction would wrap around.
  ASSERT_GE(calls.size(), 2u);
  // The last call but one is the first of this run, Alpha's. The platform gets the URL with the
  // group code appended, while the history row below keeps it without.
  EXPECT_EQ(calls[calls.size() - 2].install.qvb_url(),
            "https://cdn.example/a-15.qvb?groupCodes=BETA42");
  EXPECT_EQ(calls.back().install.sha256(), kSum);
  EXPECT_EQ(calls.back().Metadata("x-vq-user-id"), std::vector<std::string>{user});
  auto rows = History(user);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].result, "SUCCESS");
  EXPECT_EQ(rows[0].url, "https://cdn.example/a-15.qvb");
  EXPECT_EQ(rows[1].version, "2.0");
  // After the run the queue is gone.
  ExpectError(Call(user, "GET", "/updates/run"), 404, "UPDATE_QUEUE_NOT_RUNNING",
              "No application update queue is running");
  ExpectError(Call(user, "DELETE", "/updates/run"), 409, "UPDATE_QUEUE_NOT_RUNNING",
              "No application update queue is running");
}

TEST_F(UpdateQueue, FinalStatuses) {
  struct Case {
    std::string name;
    std::set<std::string> failing;
    std::string body;
    std::string status;
    std::vector<std::string> items;
    int64_t password = 0;
  } cases[] = {
      {"every item installed", {}, "", "success", {"p.one:success", "p.two:success"}},
      {"the first fails, the second is still installed",
       {"p.one"},
       "{}",
       "partial",
       {"p.one:failed", "p.two:success"}},
      {"every item fails", {"p.one", "p.two"}, "", "failed", {"p.one:failed", "p.two:failed"}},
      {"null candidates: every app",
       {},
       R"({"candidates":null})",
       "success",
       {"p.one:success", "p.two:success"}},
      {"an empty candidate list looks at nothing", {}, R"({"candidates":[]})", "no_updates", {}},
      {"candidates that do not hold",
       {},
       R"({"candidates":[
         {"appId":999999,"sourceId":1,"packageId":"p.one","installedVersion":"1","targetVersion":"2"}]})",
       "no_updates",
       {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A user per case keeps catalogues and history apart, so the row count at the end belongs to
    // this case alone.
    std::string user = "uq-status-" + std::to_string(++n);
    int64_t src = Source(user);
    App(src, Version("2", "https://cdn.example/one.qvb"), {}, "p.one", "One");
    App(src, Version("2", "https://cdn.example/two.qvb"), {}, "p.two", "Two");
    standin_->SetInstalled({InstalledApp("p.one", "1"), InstalledApp("p.two", "1")});
    FailInstallsOf(c.failing);
    // An empty body in the table means a request without a body; "{}" is sent as a real one. Both
    // ask for a full run.
    auto a = c.body.empty() ? RunAll(user) : Call(user, "POST", "/updates/run", c.body);
    ASSERT_EQ(a.status, 200) << c.name << ": " << a.body;
    EXPECT_EQ(a.json.at("status").as_string(), c.status) << c.name;
    EXPECT_EQ(Items(a.json), c.items) << c.name;
    // The conditional yields an array by value, and the loop keeps that temporary alive while it
    // iterates.
    for (const auto& item :
         a.json.as_object().contains("items") ? a.json.at("items").as_array() : js::array{}) {
      if (item.at("status") == "failed") {
        // The detail is the gRPC status code in lower case followed by the platform's message.
        EXPECT_EQ(item.at("detail"), "internal: no space left");
      }
    }
    // Every item attempted leaves one history row, failed or not, and "no_updates" leaves none.
    EXPECT_EQ(History(user).size(), c.items.size()) << c.name;
  }
}

// An app whose stored time an older version wrote as year -1 neither fails the run nor is left
// out of it.
TEST_F(UpdateQueue, AStoredTimeThatCannotBeReadDoesNotFailTheRun) {
  const std::string user = "uq-year-1";
  int64_t src = Source(user);
  int64_t old = App(src, Version("2", "https://cdn.example/old.qvb"), {}, "p.old", "Old");
  App(src, Version("2", "https://cdn.example/new.qvb"), {}, "p.new", "New");
  // Changes the stored row directly, after App() has created it, so that only p.old carries the
  // unreadable time.
  store_->Exec(
      "UPDATE client_source_apps SET updated_at = '-0001-12-31 10:00:00 +0000 UTC' "
      "WHERE id = " +
      std::to_string(old));
  standin_->SetInstalled({InstalledApp("p.old", "1"), InstalledApp("p.new", "1")});
  FailInstallsOf({});
  auto a = RunAll(user);
  EXPECT_EQ(a.json.at("status"), "success") << a.body;
  // Both apps are installed, and "New" sorts before "Old".
  EXPECT_EQ(Items(a.json), (std::vector<std::string>{"p.new:success", "p.old:success"}));
}

TEST_F(UpdateQueue, RequestedCandidatesAndBadBodies) {
  const std::string user = "uq-req";
  int64_t src = Source(user);
  int64_t one = App(src, Version("2", "https://cdn.example/one.qvb"), {}, "p.req1", "One");
  App(src, Version("2", "https://cdn.example/two.qvb"), {}, "p.req2", "Two");
  standin_->SetInstalled({InstalledApp("p.req1", "1"), InstalledApp("p.req2", "1")});
  FailInstallsOf({});
  // A complete candidate object, kept as text so that the bodies below can embed it.
  std::string candidate = R"({"appId":)" + std::to_string(one) + R"(,"sourceId":)" +
                          std::to_string(src) +
                          R"(,"packageId":"p.req1","installedVersion":"1","targetVersion":"2"})";
  auto a = Call(user, "POST", "/updates/run", R"({"candidates":[)" + candidate + "]}");
  ASSERT_EQ(a.status, 200) << svc_->Stderr();
  // p.req2 has an update as well but was not requested, so it must not appear.
  EXPECT_EQ(Items(a.json), std::vector<std::string>{"p.req1:success"});

  size_t installs = Installs().size();
  // The first body pairs a valid candidate with one whose app id is 0; a single incomplete entry
  // refuses the whole request. The second has a blank target version. This differs from a complete
  // candidate that no longer holds, which is dropped silently.
  const std::string incomplete[] = {
      R"({"candidates":[)" + candidate +
          R"(,{"appId":0,"sourceId":1,"packageId":"p","installedVersion":"1","targetVersion":"2"}]})",
      R"({"candidates":[{"appId":1,"sourceId":1,"packageId":"p","installedVersion":"1",)"
      R"("targetVersion":" "}]})"};
  for (const std::string& body : incomplete) {
    ExpectError(Call(user, "POST", "/updates/run", body), 400, "INVALID_UPDATE_CANDIDATE",
                "Update candidate is incomplete");
  }
  // A field the request does not accept, a truncated document, an object in place of the list and
  // a string in place of a number all get the same answer.
  for (std::string body : {R"({"respectAutoUpdatePolicy":true})", "[", R"({"candidates":{}})",
                           R"({"mirrorOverrides":[{"sourceId":"3"}]})"}) {
    ExpectError(Call(user, "POST", "/updates/run", body), 400, "INVALID_JSON",
                "Invalid JSON request body");
  }
  // No refused request installed anything, not even the one that contained a valid candidate.
  EXPECT_EQ(Installs().size(), installs);

  // If the installed apps cannot be read, the run still answers 200 and reports the failure in its
  // body, without items.
  standin_->OnQueryApplication([](grpc::ServerContext*, const pmpb::QueryApplicationRequest&,
                                  pmpb::QueryApplicationResponse*) {
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, "platform restarting");
  });
  EXPECT_EQ(Run(user), R"({"status":"failed","error":"unavailable: platform restarting"})"
                       "\n");
}

TEST_F(UpdateQueue, ProtectedAppsOnly) {
  const std::string user = "uq-locked";
  // The only available update is protected, so nothing is attempted and the status is
  // "requires_password" instead of "partial".
  App(Source(user), Version("2", "https://cdn.example/l.qvb"), {}, "p.locked", "L", true);
  standin_->SetInstalled({InstalledApp("p.locked", "1")});
  EXPECT_EQ(Run(user), R"({"status":"requires_password","passwordRequired":1})"
                       "\n");
}

TEST_F(UpdateQueue, MirrorsOverridesAndChecks) {
  const std::string user = "uq-mirror";
  int64_t src = Source(user);
  int64_t other = Source(user, "https://other.example/source/v2/index.json");
  const std::string mirror_id = mirror::ID("download", kMirror);
  // The first source gets the id derived from kMirror; the second gets an id that none of its
  // mirrors has.
  store_->Exec("UPDATE client_sources SET default_download_mirror_id = '" + mirror_id +
               "' WHERE id = " + std::to_string(src));
  store_->Exec(
      "UPDATE client_sources SET default_download_mirror_id = 'ghm_000000000000' WHERE id = " +
      std::to_string(other));
  // Each app takes a different path: A is fetched through its source's mirror, B meets the
  // unavailable mirror, and C has an empty checksum.
  App(src, Version("2", "https://cdn.example/a.qvb", kSum, kRelease), {}, "p.ma", "A");
  App(other, Version("2", kRelease), {}, "p.mb", "B");
  App(src, Version("2", "https://cdn.example/c.qvb", ""), {}, "p.mc", "C");
  standin_->SetInstalled(
      {InstalledApp("p.ma", "1"), InstalledApp("p.mb", "1"), InstalledApp("p.mc", "1")});
  FailInstallsOf({});

  // The source's default mirror; another source's default that its list lacks; no checksum.
  auto a = RunAll(user);
  EXPECT_EQ(Items(a.json),
            (std::vector<std::string>{"p.ma:success", "p.mb:failed", "p.mc:failed"}));
  EXPECT_EQ(a.json.at("items").at(1).at("detail"),
            "selected mirror is not available for this download");
  EXPECT_EQ(a.json.at("items").at(2).at("detail"), "version has no valid SHA-256 checksum");
  // The last install received is A's although B and C come after it, so neither of them reached
  // the platform. The mirror is put in front of kRelease and not in front of A's CDN URL.
  EXPECT_EQ(Installs().back().install.qvb_url(), kMirror + "/" + kRelease + "?groupCodes=BETA42");
  auto rows = History(user);
  // Items refused before the platform was asked still leave history rows. A's row keeps its own
  // URL, not the mirrored one.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].url, "https://cdn.example/a.qvb");
  EXPECT_EQ(rows[1].result, "FAILED");
  EXPECT_EQ(rows[2].error, "version has no valid SHA-256 checksum");

  // Empty override ids mean no mirror, for that source only.
  a = Call(user, "POST", "/updates/run",
           R"({"mirrorOverrides":[{"sourceId":)" + std::to_string(src) +
               R"(,"downloadMirrorId":"","rawMirrorId":""}]})");
  // B fails as before because the override names only the first source, and C because its checksum
  // is still missing.
  EXPECT_EQ(Items(a.json),
            (std::vector<std::string>{"p.ma:success", "p.mb:failed", "p.mc:failed"}));
  EXPECT_EQ(Installs().back().install.qvb_url(), "https://cdn.example/a.qvb?groupCodes=BETA42");
}

TEST_F(UpdateQueue, SnapshotsAndCancelBeforeTheNextApp) {
  const std::string user = "uq-cancel";
  // Noted before the run so that the check at the end skips calls made by earlier tests.
  size_t calls_before = standin_->CallCount();
  int64_t src = Source(user);
  App(src, Version("2", "https://cdn.example/1.qvb"), {}, "p.c1", "C1");
  App(src, Version("2", "https://cdn.example/2.qvb"), {}, "p.c2", "C2");
  App(src, Version("2", "https://cdn.example/3.qvb"), {}, "p.c3", "C3");
  standin_->SetInstalled(
      {InstalledApp("p.c1", "1"), InstalledApp("p.c2", "1"), InstalledApp("p.c3", "1")});
  // Blocks the first install until Release() and then fails it, so the item under way ends as
  // "failed" while the ones behind it end as "cancelled".
  standin_->OnInstall(
      [](grpc::ServerContext* ctx, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse*) {
        standin_->Hold(ctx);
        return grpc::Status(grpc::StatusCode::INTERNAL, "disk failed");
      });
  auto run = std::async(std::launch::async, [&] { return RunAll(user); });
  ASSERT_TRUE(standin_->WaitHolding(1));

  auto snap = Call(user, "GET", "/updates/run");
  ASSERT_EQ(snap.status, 200) << snap.body;
  EXPECT_EQ(snap.json.at("status"), "running");
  EXPECT_EQ(Items(snap.json),
            (std::vector<std::string>{"p.c1:running", "p.c2:queued", "p.c3:queued"}));
  // The same user's manual install is refused meanwhile; a second run finds the slot taken.
  ExpectError(Call(user, "POST", "/install", Body(App(src, Version("1", "https://a.example/p")))),
              409, "INSTALL_IN_PROGRESS", "An installation is already running");
  // A second run is no error: it answers 200 with its own status, whereas the manual install above
  // gets a 409.
  EXPECT_EQ(Run(user), "{\"status\":\"already_running\"}\n");

  auto cancel = Call(user, "DELETE", "/updates/run");
  EXPECT_EQ(cancel.body, "{\"status\":\"cancelling\"}\n");
  // Released only after the cancel was accepted; otherwise the queue could move on to p.c2 before
  // it learns of the cancel.
  standin_->Release();
  auto done = run.get();
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.json.at("status"), "cancelled");
  EXPECT_EQ(Items(done.json),
            (std::vector<std::string>{"p.c1:failed", "p.c2:cancelled", "p.c3:cancelled"}));
  EXPECT_EQ(done.json.at("items").at(0).at("detail"), "internal: disk failed");
  // Only p.c1 was started, so only it has a row; cancelled items leave none.
  EXPECT_EQ(History(user).size(), 1u);
  // The platform showed no task of the install under way: nothing was cancelled there.
  auto calls = standin_->Calls();
  for (size_t i = calls_before; i < calls.size(); ++i) {
    EXPECT_NE(calls[i].method, "CancelPendingTask");
  }
}

TEST_F(UpdateQueue, ACancelCancelsThePlatformTaskOfTheInstallUnderWay) {
  const std::string user = "uq-task";
  int64_t src = Source(user);
  App(src, Version("2", "https://cdn.example/1.qvb"), {}, "p.t1", "T1");
  App(src, Version("2", "https://cdn.example/2.qvb"), {}, "p.t2", "T2");
  standin_->SetInstalled({InstalledApp("p.t1", "1"), InstalledApp("p.t2", "1")});
  // A task that was there before the run, unfinished, is not the run's.
  pmpb::PendingTaskInfo older;
  older.set_task_id("older-task");
  older.set_status(pmpb::PAUSED);
  // The paused task is visible before the run starts, so the service can tell it from a task that
  // appears later.
  standin_->SetPendingTasks({older});
  // The install creates its task on the platform and waits for it; a cancel of that task ends
  // the install.
  standin_->OnInstall(
      [older](grpc::ServerContext* ctx, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse*) {
        pmpb::PendingTaskInfo mine;
        mine.set_task_id("task-under-way");
        mine.set_status(pmpb::DOWNLOADING);
        // Both tasks are now pending and unfinished, so the service has to pick the new one.
        standin_->SetPendingTasks({older, mine});
        standin_->Hold(ctx);
        return grpc::Status(grpc::StatusCode::ABORTED, "task cancelled");
      });
  standin_->OnCancel([](grpc::ServerContext*, const pmpb::CancelPendingTaskRequest&,
                        pmpb::CancelPendingTaskResponse*) {
    // The cancel call is what frees the held install. The test body never calls Release(), so the
    // run can end only if the service cancels a task on the platform.
    standin_->Release();
    return grpc::Status::OK;
  });
  size_t calls_before = standin_->CallCount();
  auto run = std::async(std::launch::async, [&] { return RunAll(user); });
  ASSERT_TRUE(standin_->WaitHolding(1));

  EXPECT_EQ(Call(user, "DELETE", "/updates/run").body, "{\"status\":\"cancelling\"}\n");
  auto done = run.get();
  EXPECT_EQ(done.json.at("status"), "cancelled");
  EXPECT_EQ(Items(done.json), (std::vector<std::string>{"p.t1:failed", "p.t2:cancelled"}));
  EXPECT_EQ(done.json.at("items").at(0).at("detail"), "aborted: task cancelled");
  std::vector<std::string> cancelled;
  auto calls = standin_->Calls();
  for (size_t i = calls_before; i < calls.size(); ++i) {
    const auto& c = calls[i];
    if (c.method == "CancelPendingTask") {
      cancelled.push_back(c.cancel.task_id());
      // The cancel is sent in the name of the run's user and as a full cancel, not a pause.
      EXPECT_EQ(c.Metadata("x-vq-user-id"), std::vector<std::string>{user});
      EXPECT_FALSE(c.cancel.only_pause());
    }
  }
  // Exactly one cancel, for the run's own task; "older-task" is left alone.
  EXPECT_EQ(cancelled, std::vector<std::string>{"task-under-way"});
  auto rows = History(user);
  ASSERT_EQ(rows.size(), 1u);
  // The queue as a whole is "cancelled", but the install that had started is recorded as failed.
  EXPECT_EQ(rows[0].result, "FAILED");
}

TEST_F(UpdateQueue, RefusedWhileAManualInstallRuns) {
  const std::string user = "uq-manual";
  int64_t app = App(Source(user), Version("2", "https://cdn.example/m.qvb"), {}, "p.man", "M");
  // Holds the manual install so that it occupies the user's slot while the queue routes are tried.
  standin_->OnInstall(
      [](grpc::ServerContext* ctx, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse* resp) {
        standin_->Hold(ctx);
        resp->mutable_task_info()->set_task_id("t");
        return grpc::Status::OK;
      });
  auto install =
      std::async(std::launch::async, [&] { return Call(user, "POST", "/install", Body(app)); });
  ASSERT_TRUE(standin_->WaitHolding(1));
  EXPECT_EQ(Run(user), "{\"status\":\"already_running\"}\n");
  // The slot is taken but not by a queue, so there is no snapshot to read and nothing that this
  // route may cancel. The manual install stays untouched.
  ExpectError(Call(user, "GET", "/updates/run"), 404, "UPDATE_QUEUE_NOT_RUNNING",
              "No application update queue is running");
  ExpectError(Call(user, "DELETE", "/updates/run"), 409, "UPDATE_QUEUE_NOT_RUNNING",
              "No application update queue is running");
  standin_->Release();
  // After the release the manual install completes normally, in spite of the refused run and
  // cancel.
  EXPECT_EQ(install.get().status, 200);
}

}  // namespace
}  // namespace installs_test
