// The install route over real HTTP against the built service and the gRPC stand-in: what goes
// to the platform, each failure with its answer and history row, the user's slot.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "clientserver/installs/catalogue_suite.hpp"
#include "httpclient/client.hpp"
#include "jsonx/encode.hpp"
#include "mirror/mirror.hpp"
#include "support/shared_cases.hpp"
#include "support/wait_until.hpp"

namespace installs_test {
namespace {

class InstallRoute : public CatalogueSuite {};

TEST_F(InstallRoute, InstallsTheCatalogueEntryWhateverTheBodySays) {
  int64_t src = Source("inst-a");
  // 2.0 is the latest version and 1.0 an older one. The first request names 1.0 and the second
  // names none, so together they tell an explicit choice from the default.
  int64_t app = App(src, Version("2.0", "https://cdn.example/notes-2.qvb?z=9"),
                    {Version("1.0", "https://cdn.example/notes-1.qvb")}, "org.example.notes");
  size_t before = Installs().size();
  // Body appends its second argument as raw JSON after the app id, hence the leading comma. The
  // spaces in " 1.0 " must not stop it matching 1.0, and an empty mirrorId counts as no mirror.
  // The other fields decode but must not replace what the catalogue holds.
  auto a = Call("inst-a", "POST", "/install",
                Body(app, R"(,"version":" 1.0 ","downloadUrl":"https://evil.example/x.qvb",
                       "sha256":"00","pkgId":"evil","name":"Evil","mirrorId":"")"));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json.at("status"), "INSTALL_OK");
  EXPECT_FALSE(a.json.at("taskId").as_string().empty());

  auto calls = Installs();
  ASSERT_EQ(calls.size(), before + 1);
  const auto& sent = calls.back();
  // The group code is added only to the URL that is sent; the history row checked below keeps the
  // catalogue URL without it.
  EXPECT_EQ(sent.install.qvb_url(), "https://cdn.example/notes-1.qvb?groupCodes=BETA42");
  EXPECT_EQ(sent.install.sha256(), kSum);
  EXPECT_EQ(sent.install.pkg_id(), "org.example.notes");
  EXPECT_EQ(sent.install.tmp_title(), "Notes");
  // Comparing the whole list also proves that the user id is sent exactly once.
  EXPECT_EQ(sent.Metadata("x-vq-user-id"), std::vector<std::string>{"inst-a"});

  auto rows = History("inst-a");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].result, "SUCCESS");
  EXPECT_EQ(rows[0].version, "1.0");
  EXPECT_EQ(rows[0].url, "https://cdn.example/notes-1.qvb");
  EXPECT_EQ(rows[0].sha256, kSum);
  EXPECT_EQ(rows[0].error, "");
  EXPECT_EQ(rows[0].package, "org.example.notes");
  EXPECT_EQ(rows[0].name, "Notes");
  EXPECT_EQ(rows[0].source, "Main store");
  EXPECT_EQ(rows[0].source_id, src);
  EXPECT_EQ(rows[0].app_id, app);

  // A blank version installs the latest; the stored query comes out sorted with the codes.
  ASSERT_EQ(Call("inst-a", "POST", "/install", Body(app)).status, 200);
  EXPECT_EQ(Installs().back().install.qvb_url(),
            "https://cdn.example/notes-2.qvb?groupCodes=BETA42&z=9");
}

TEST_F(InstallRoute, PasswordGoesOnlyToTheSourceItself) {
  int64_t src = Source("inst-pw");
  int64_t own = App(src, Version("1", "https://store.example:8443/files/notes.qvb?b=1"));
  int64_t elsewhere = App(src, Version("1", "https://cdn.example/notes.qvb"));
  // This download is at the source's own host, but its upstream release lets a mirror be chosen.
  // The password must then stay out, so the decision has to follow the URL really sent and not the
  // catalogue's.
  int64_t mirrored =
      App(src, Version("1", "https://store.example:8443/files/notes.qvb", kSum, kRelease));
  // Expected URLs are complete, so a stray parameter fails too. The password " p&w " keeps its
  // spaces, unlike the version, and becomes +p%26w+; an unescaped & would begin another parameter.
  // An empty password adds no parameter at all.
  struct Case {
    int64_t app;
    std::string more, sent;
  } cases[] = {
      {own, R"(,"installPassword":" p&w ")",
       "https://store.example:8443/files/notes.qvb?b=1&groupCodes=BETA42&installPassword=+p%26w+"},
      {own, R"(,"installPassword":"")",
       "https://store.example:8443/files/notes.qvb?b=1&groupCodes=BETA42"},
      {elsewhere, R"(,"installPassword":"secret")",
       "https://cdn.example/notes.qvb?groupCodes=BETA42"},
      {mirrored,
       R"(,"installPassword":"secret","mirrorId":")" + mirror::ID("download", kMirror) + "\"",
       kMirror + "/" + kRelease + "?groupCodes=BETA42"},
  };
  for (const Case& c : cases) {
    auto a = Call("inst-pw", "POST", "/install", Body(c.app, c.more));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Installs().back().install.qvb_url(), c.sent) << c.more;
  }
  // The rows keep the catalogue's URL, without codes or password.
  auto rows = History("inst-pw");
  // One row for each case, in the order they ran: rows[0] is the first case and rows[3] the
  // mirrored one, whose row names the catalogue's download and not the mirror.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].url, "https://store.example:8443/files/notes.qvb?b=1");
  EXPECT_EQ(rows[3].url, "https://store.example:8443/files/notes.qvb");
}

// The cases follow the order in which an install can fail. Until the app is loaded there is
// nothing to record, so no row is written; after that a refusal leaves a FAILED row, with the
// version filled in once one has been chosen.
TEST_F(InstallRoute, FailuresWithTheirAnswersAndRows) {
  int64_t src = Source("inst-f");
  int64_t other_src = Source("someone-else");
  const std::string mirror_id = mirror::ID("download", kMirror);
  struct Case {
    std::string name;
    // Called only when its case runs, so special preparation, such as damaging the stored
    // versions, stays within that case.
    std::function<int64_t()> app;  // the app id asked for
    std::string more;
    int status;
    std::string code, message;
    std::optional<std::string> row_version;  // none: no row; "" a row without a version
  } cases[] = {
      {"another user's app", [&] { return App(other_src, Version("1", "https://a.example/p")); },
       "", 404, "APP_NOT_FOUND", "App not found", std::nullopt},
      {"unknown app", [] { return int64_t{999999}; }, "", 404, "APP_NOT_FOUND", "App not found",
       std::nullopt},
      {"unreadable cache",
       [&] {
         int64_t id = App(src, Version("1", "https://a.example/p"));
         // Cuts the stored JSON short, so the app is found but its versions cannot be parsed. That
         // must answer 500, apart from the 404 of an app that is not there.
         store_->Exec("UPDATE client_source_apps SET versions_json = '[{' WHERE id = " +
                      std::to_string(id));
         return id;
       },
       "", 500, "APP_LOAD_FAILED", "Could not read app cache", std::nullopt},
      {"version not offered", [&] { return App(src, Version("1", "https://a.example/p")); },
       R"(,"version":"9")", 422, "VERSION_NOT_FOUND",
       "requested version is not available from this source", ""},
      {"no version at all", [&] { return App(src, std::nullopt); }, "", 422,
       "NO_INSTALLABLE_VERSION", "App has no installable version", ""},
      {"empty download URL", [&] { return App(src, Version("3", "")); }, "", 422,
       "NO_INSTALLABLE_VERSION", "App has no installable version", "3"},
      {"mirror for a download elsewhere",
       [&] { return App(src, Version("4", "https://a.example/p")); },
       R"(,"mirrorId":")" + mirror_id + "\"", 422, "MIRROR_NOT_AVAILABLE",
       "selected mirror can only be used with GitHub downloads", "4"},
      {"unknown mirror", [&] { return App(src, Version("5", kRelease)); },
       R"(,"mirrorId":"ghm_000000000000")", 422, "MIRROR_NOT_AVAILABLE",
       "selected mirror is not available for this download", "5"},
      {"no checksum", [&] { return App(src, Version("6", "https://a.example/p", "")); }, "", 422,
       "PACKAGE_NOT_VERIFIABLE", "version has no valid SHA-256 checksum", "6"},
      {"short checksum",
       [&] { return App(src, Version("7", "https://a.example/p", std::string(63, 'c'))); }, "", 422,
       "PACKAGE_NOT_VERIFIABLE", "version has no valid SHA-256 checksum", "7"},
      {"not http", [&] { return App(src, Version("8", "file:///etc/passwd")); }, "", 422,
       "PACKAGE_NOT_VERIFIABLE", "download URL must use http or https", "8"},
  };
  size_t installs = Installs().size();
  size_t rows = 0;
  for (const Case& c : cases) {
    auto a = Call("inst-f", "POST", "/install", Body(c.app(), c.more));
    ExpectError(a, c.status, c.code, c.message);
    auto history = History("inst-f");
    // The count must stay as it was, which also catches a row written for an app that belongs to
    // someone else.
    if (!c.row_version) {
      EXPECT_EQ(history.size(), rows) << c.name;
      continue;
    }
    // The expected count goes up before the comparison, so exactly one row is added for each
    // recorded refusal. Of the eleven cases three leave none, and rows ends at 8.
    ASSERT_EQ(history.size(), ++rows) << c.name;
    EXPECT_EQ(history.back().result, "FAILED") << c.name;
    EXPECT_EQ(history.back().version, *c.row_version) << c.name;
    EXPECT_EQ(history.back().error, c.message) << c.name;
    // Without a chosen version there is no download to name, so the URL must be empty as well.
    if (c.row_version->empty()) {
      EXPECT_EQ(history.back().url, "") << c.name;
    }
  }
  EXPECT_EQ(Installs().size(), installs) << "no failure reaches the platform";

  // Bodies that do not decode.
  for (std::string body : {R"({"appId":1,"other":true})", R"({"appId":"1"})", "", "[1]"}) {
    // An unknown field, an id given as a string, an empty body and an array all get the same
    // answer. The check after the loop shows that none of them leaves a row.
    ExpectError(Call("inst-f", "POST", "/install", body), 400, "INVALID_JSON",
                "Invalid JSON request body");
  }
  EXPECT_EQ(History("inst-f").size(), rows);
}

// The tables the web client reads too: the page offers an install exactly when the route would
// take it to the platform, and chooses the version from a text as the route does.
TEST_F(InstallRoute, RefusesWhatTheWebClientDoesNotOffer) {
  int64_t src = Source("inst-shared");
  boost::json::array cases = testsupport::SharedCases("installable-version.json");
  // An empty table would let the loop pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const boost::json::object& o = c.as_object();
    SCOPED_TRACE(std::string(o.at("name").as_string()));
    // A key left out takes the fallback, while a key present with "" stays empty. A case can thus
    // omit the checksum and get a valid one, or give an empty one to test its refusal.
    auto text = [&](std::string_view key, std::string fallback) {
      return o.contains(key) ? std::string(o.at(key).as_string()) : fallback;
    };
    int64_t app = App(src, Version("1.0", text("downloadUrl", ""), text("sha256", kSum),
                                   text("upstreamDownloadUrl", "")));
    size_t installs = Installs().size();
    auto a = Call("inst-shared", "POST", "/install", Body(app));
    // A null refusal means that the page offers the install, so the route must take it to the
    // platform exactly once.
    if (o.at("refusal").is_null()) {
      EXPECT_EQ(a.status, 200) << a.body;
      EXPECT_EQ(Installs().size(), installs + 1);
      continue;
    }
    const boost::json::object& refusal = o.at("refusal").as_object();
    ExpectError(a, 422, refusal.at("code").as_string(), refusal.at("message").as_string());
    EXPECT_EQ(Installs().size(), installs);
  }
}

TEST_F(InstallRoute, ChoosesTheVersionAsTheWebClientDoes) {
  int64_t src = Source("inst-choice");
  boost::json::array cases = testsupport::SharedCases("install-version-choice.json");
  ASSERT_FALSE(cases.empty());
  auto version = [](const boost::json::value& v) {
    return Version(std::string(v.at("version").as_string()),
                   std::string(v.at("downloadUrl").as_string()));
  };
  for (const auto& c : cases) {
    const boost::json::object& o = c.as_object();
    SCOPED_TRACE(std::string(o.at("name").as_string()));
    const boost::json::object& shape = o.at("app").as_object();
    // Stays empty when the case has no latestVersion, which is different from a latest version
    // with empty fields.
    std::optional<VersionDTO> latest;
    if (shape.contains("latestVersion")) latest = version(shape.at("latestVersion"));
    std::vector<VersionDTO> versions;
    if (shape.contains("versions")) {
      for (const auto& v : shape.at("versions").as_array()) versions.push_back(version(v));
    }
    // One app serves all requests of the case, so they differ only in the version text asked for.
    int64_t app = App(src, latest, versions);
    for (const auto& r : o.at("requests").as_array()) {
      const boost::json::object& request = r.as_object();
      std::string more;
      // The table's value is encoded again as JSON, which keeps quotes and spaces intact. Without
      // the key the body has no version field, which is not the same request as an empty text.
      if (request.contains("requested"))
        more = ",\"version\":" + jsonx::Encode(request.at("requested"));
      SCOPED_TRACE(more);
      auto a = Call("inst-choice", "POST", "/install", Body(app, more));
      if (request.contains("installs")) {
        ASSERT_EQ(a.status, 200) << a.body;
        // Read from the history and not from the platform's request, since the row holds the
        // catalogue URL without group codes, just as the table writes it.
        EXPECT_EQ(History("inst-choice").back().url, request.at("installs").as_string());
        continue;
      }
      EXPECT_EQ(a.status, 422) << a.body;
      EXPECT_EQ(a.json.at("error").at("code"), request.at("refusal"));
    }
  }
}

// Two ways for the platform to fail: the call itself returns an error, which answers 502, or the
// call succeeds and its task reports an error, which answers 200. Both must leave a FAILED row.
TEST_F(InstallRoute, PlatformOutcomes) {
  int64_t app = App(Source("inst-p"), Version("1", "https://a.example/p"));
  standin_->OnInstall(
      [](grpc::ServerContext*, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse*) {
        return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "missing INSTALL_PACKAGE");
      });
  auto a = Call("inst-p", "POST", "/install", Body(app));
  // The message is compared with itself, so this checks the status and code only; the next line
  // looks for the platform's text.
  ExpectError(a, 502, "INSTALL_FAILED", a.json.at("error").at("message").as_string());
  EXPECT_NE(a.body.find("missing INSTALL_PACKAGE"), std::string::npos) << a.body;

  // A reply without a call error but with an error status keeps the answer's form; the row
  // records the failure with the status and the platform's detail.
  standin_->OnInstall(
      [](grpc::ServerContext*, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse* resp) {
        resp->mutable_task_info()->set_task_id("t-err");
        resp->mutable_task_info()->set_status(pmpb::INSTALL_ERR);
        resp->mutable_task_info()->set_detail("disk full");
        return grpc::Status::OK;
      });
  a = Call("inst-p", "POST", "/install", Body(app));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json.at("status"), "INSTALL_ERR");
  EXPECT_EQ(a.json.at("detail"), "disk full");

  auto rows = History("inst-p");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].result, "FAILED");
  EXPECT_NE(rows[0].error.find("missing INSTALL_PACKAGE"), std::string::npos);
  EXPECT_EQ(rows[1].result, "FAILED");
  // The row joins the status name and the detail: INSTALL_ERR and "disk full" give "install task
  // ended with INSTALL_ERR: disk full".
  EXPECT_EQ(rows[1].error, "install task ended with INSTALL_ERR: disk full");
}

// A history row that cannot be written (a full disk) changes no answer, and does not disappear
// silently: the log keeps the user, app, version and result it would have held.
TEST_F(InstallRoute, AHistoryRowThatCannotBeWrittenIsLogged) {
  int64_t src = Source("inst-lost");
  // One app that installs and one without a version, so that both a SUCCESS row and a FAILED row
  // are lost.
  int64_t installs = App(src, Version("1.2", "https://a.example/p"), {}, "org.example.lost");
  int64_t refused = App(src, std::nullopt, {}, "org.example.none");
  // The trigger aborts every insert into the history table while other statements still work, so
  // only the recording fails.
  store_->Exec(
      "CREATE TRIGGER full_disk BEFORE INSERT ON client_install_histories "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  auto installed = Call("inst-lost", "POST", "/install", Body(installs));
  auto failed = Call("inst-lost", "POST", "/install", Body(refused));
  // Dropped before any check that could end the test early, so that the trigger does not outlive
  // it.
  store_->Exec("DROP TRIGGER full_disk;");
  EXPECT_EQ(installed.status, 200) << installed.body;
  EXPECT_EQ(installed.json.at("status"), "INSTALL_OK");
  ExpectError(failed, 422, "NO_INSTALLABLE_VERSION", "App has no installable version");
  EXPECT_TRUE(History("inst-lost").empty());

  const std::string log = svc_->Stderr();
  for (const std::string& lost :
       {std::string(R"(install history: row lost for user "inst-lost", app "org.example.lost" )"
                    R"(version "1.2" result SUCCESS: )"),
        std::string(R"(install history: row lost for user "inst-lost", app "org.example.none" )"
                    R"(version "" result FAILED: )")}) {
    size_t at = log.find(lost);
    ASSERT_NE(at, std::string::npos) << lost << "\n" << log;
    // Cuts out the single log line, so the database's error must stand beside the lost row's
    // details and not somewhere else in the log. With no newline after it, substr takes the rest.
    std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("database or disk is full"), std::string::npos) << line;
  }
}

TEST_F(InstallRoute, OneInstallPerUserAtATime) {
  int64_t mine = App(Source("slot-a"), Version("1", "https://a.example/p"));
  int64_t theirs = App(Source("slot-b"), Version("1", "https://a.example/p"));
  standin_->OnInstall(
      [](grpc::ServerContext* ctx, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse* resp) {
        // Hold returns false when the call ends before the release; the handler then reports a
        // cancelled call and no installed task.
        if (!standin_->Hold(ctx)) return grpc::Status(grpc::StatusCode::CANCELLED, "stopped");
        resp->mutable_task_info()->set_task_id("held");
        resp->mutable_task_info()->set_status(pmpb::INSTALL_OK);
        return grpc::Status::OK;
      });
  // Call blocks until the platform answers, so it needs a thread of its own; std::launch::async
  // makes it start now and not at get().
  auto first = std::async(std::launch::async,
                          [&] { return Call("slot-a", "POST", "/install", Body(mine)); });
  // The first install must have reached the platform before the second request goes out, or the
  // second could take the slot instead.
  ASSERT_TRUE(standin_->WaitHolding(1));
  ExpectError(Call("slot-a", "POST", "/install", Body(mine)), 409, "INSTALL_IN_PROGRESS",
              "An installation is already running");
  // A request refused for a busy slot is not an install attempt, so it leaves no row.
  EXPECT_EQ(History("slot-a").size(), 0u);
  // Another user is not held up by it.
  auto other = std::async(std::launch::async,
                          [&] { return Call("slot-b", "POST", "/install", Body(theirs)); });
  // Two calls held at once prove that the users' installs overlap; had slot-b queued behind
  // slot-a, this wait would fail.
  ASSERT_TRUE(standin_->WaitHolding(2));
  standin_->Release();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(other.get().status, 200);
  // The slot is free again.
  EXPECT_EQ(Call("slot-a", "POST", "/install", Body(mine)).status, 200);
  // The held install and the one after it; the 409 between them adds nothing.
  EXPECT_EQ(History("slot-a").size(), 2u);
}

TEST_F(InstallRoute, AnInstallGoesOnWhenTheBrowserHasGoneAway) {
  int64_t app = App(Source("inst-gone"), Version("1", "https://a.example/p"));
  standin_->OnInstall(
      [](grpc::ServerContext* ctx, const pmpb::InstallQVBRequest&, pmpb::InstallQVBResponse* resp) {
        if (!standin_->Hold(ctx)) return grpc::Status(grpc::StatusCode::CANCELLED, "given up");
        resp->mutable_task_info()->set_task_id("t-gone");
        resp->mutable_task_info()->set_status(pmpb::INSTALL_OK);
        return grpc::Status::OK;
      });
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // ctx is copied by an init-capture, since a structured binding cannot be captured by plain
  // reference in every C++ standard. The request is built by hand because it has to run under a
  // context that the test can cancel.
  auto browser = std::async(std::launch::async, [&, ctx = ctx] {
    httpclient::Client http;
    httpclient::Request req;
    req.method = "POST";
    req.url = svc_->URL("/api/client/v1/install");
    req.headers = {{"x-vq-user-id", "inst-gone"}, {"Content-Type", "application/json"}};
    req.body = Body(app);
    return http.Fetch(ctx, req, 1 << 20).has_value();
  });
  // Cancelling earlier could end the request before the service had called the platform, and
  // nothing would be left to go on.
  ASSERT_TRUE(standin_->WaitHolding(1));
  cancel();  // the browser leaves; the platform's install goes on
  // Waiting here makes sure that the browser has gone without an answer before the platform
  // finishes.
  EXPECT_FALSE(browser.get());
  standin_->Release();
  // The row comes once the platform has answered, with what it answered.
  std::vector<HistoryRow> rows;
  // No answer is left to wait for, so the test polls the history until the row appears.
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    rows = History("inst-gone");
    return !rows.empty();
  }));
  ASSERT_EQ(rows.size(), 1u);
  // If the browser's cancellation were passed on to the platform call, Hold would return false and
  // the row would say FAILED.
  EXPECT_EQ(rows[0].result, "SUCCESS");
  EXPECT_EQ(rows[0].error, "");
}

}  // namespace
}  // namespace installs_test
