// The installs routes over real HTTP against the built service and the gRPC stand-in: installed
// apps, automatic-update switches, install tasks and the install history.
#include <gtest/gtest.h>

#include <set>

#include "clientserver/installs/installs_suite.hpp"
#include "jsonx/encode.hpp"

namespace installs_test {
namespace {

class InstallsAPI : public InstallsSuite {};

TEST_F(InstallsAPI, InstalledAppsCarryTheirSwitches) {
  EXPECT_EQ(Call("u1", "GET", "/installed").body, "{\"apps\":[]}\n");

  standin_->SetInstalled({InstalledApp("Org.Example.Notes", "1.0"), InstalledApp("other", ""),
                          InstalledApp("  ", "")});
  ASSERT_EQ(Call("u1", "PATCH", "/installed-apps/org.example.notes/update-policy",
                 R"({"autoUpdateEnabled": false})")
                .status,
            200);
  auto a = Call("u1", "GET", "/installed");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json, js::parse(R"({"apps":[
      {"appid":"Org.Example.Notes","version":"1.0","status":"Installed",
       "instanceStatus":"Status_Running","autoUpdateEnabled":false},
      {"appid":"other","status":"Installed","instanceStatus":"Status_Running",
       "autoUpdateEnabled":true},
      {"appid":"  ","status":"Installed","instanceStatus":"Status_Running",
       "autoUpdateEnabled":false}]})"));
  // Another user's switch is not this user's.
  EXPECT_EQ(Call("u2", "GET", "/installed").json.at("apps").at(0).at("autoUpdateEnabled"), true);
  // The user reaches the platform as themselves.
  EXPECT_EQ(standin_->Calls().back().Metadata("x-vq-user-id"), std::vector<std::string>{"u2"});
}

TEST_F(InstallsAPI, InstalledAppsFailures) {
  standin_->OnQueryApplication([](grpc::ServerContext*, const pmpb::QueryApplicationRequest&,
                                  pmpb::QueryApplicationResponse*) {
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, "platform restarting");
  });
  ExpectError(Call("u1", "GET", "/installed"), 502, "NIMBRO_SDK_UNAVAILABLE",
              "unavailable: platform restarting");

  standin_->OnQueryApplication(nullptr);
  standin_->SetInstalled({InstalledApp("p", "1")});
  store_->Exec("ALTER TABLE client_app_update_policies RENAME TO hidden_policies;");
  auto a = Call("u1", "GET", "/installed");
  store_->Exec("ALTER TABLE hidden_policies RENAME TO client_app_update_policies;");
  ExpectError(a, 500, "UPDATE_POLICY_LOAD_FAILED", "Could not load automatic update policies");
}

TEST_F(InstallsAPI, UpdatePolicyRoute) {
  struct Case {
    std::string path, body;
    int status;
    std::string answer;  // the whole body
  } cases[] = {
      {"Sample-App", R"({"autoUpdateEnabled": false})", 200,
       R"({"policy":{"packageId":"sample-app","autoUpdateEnabled":false}})"},
      {"a%2Fb", R"({"autoUpdateEnabled": true})", 200,
       R"({"policy":{"packageId":"a/b","autoUpdateEnabled":true}})"},
      {"%20", "not even JSON", 400,
       R"({"error":{"code":"INVALID_PACKAGE_ID","message":"Package ID is required"}})"},
      {"p", "{}", 400,
       R"({"error":{"code":"INVALID_JSON","message":"Invalid JSON request body"}})"},
      {"p", R"({"autoUpdateEnabled": null})", 400,
       R"({"error":{"code":"INVALID_JSON","message":"Invalid JSON request body"}})"},
      {"p", R"({"autoUpdateEnabled": "no"})", 400,
       R"({"error":{"code":"INVALID_JSON","message":"Invalid JSON request body"}})"},
      {"p", R"({"autoUpdateEnabled": true, "packageId": "q"})", 400,
       R"({"error":{"code":"INVALID_JSON","message":"Invalid JSON request body"}})"},
      {"p", "", 400, R"({"error":{"code":"INVALID_JSON","message":"Invalid JSON request body"}})"},
  };
  for (const Case& c : cases) {
    auto a = Call("policy-user", "PATCH", "/installed-apps/" + c.path + "/update-policy", c.body);
    EXPECT_EQ(a.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(a.body, c.answer + "\n") << c.path << " " << c.body;
  }
  auto rows = db().ClientAppUpdatePolicy()
                  .Query()
                  .Where(ent::clientappupdatepolicy::UserIDEQ("policy-user"))
                  .All(ctx())
                  .value();
  std::set<std::string> stored;
  for (const auto& row : rows) stored.insert(row.PackageID);
  EXPECT_EQ(stored, (std::set<std::string>{"sample-app", "a/b"}));
}

TEST_F(InstallsAPI, UpdatePolicySaveFailure) {
  store_->Exec(
      "CREATE TRIGGER injected BEFORE INSERT ON client_app_update_policies "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto a = Call("u1", "PATCH", "/installed-apps/new-one/update-policy",
                R"({"autoUpdateEnabled": false})");
  store_->Exec("DROP TRIGGER injected;");
  ExpectError(a, 500, "UPDATE_POLICY_SAVE_FAILED", "Could not save automatic update policy");
}

TEST_F(InstallsAPI, InstallTaskRoutes) {
  pmpb::PendingTaskInfo t;
  t.set_task_id("task-7");
  t.set_status(pmpb::DOWNLOADING);
  t.set_downloaded_size(10);
  t.set_total_size(100);
  standin_->SetPendingTasks({t});

  auto got = Call("u1", "GET", "/install-tasks/%20task-7%20");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(
      got.body,
      R"({"task":{"taskId":"task-7","status":"DOWNLOADING","downloadedSize":10,"totalSize":100}})"
      "\n");
  ExpectError(Call("u1", "GET", "/install-tasks/%20"), 400, "INVALID_TASK_ID",
              "Task ID is required");
  ExpectError(Call("u1", "GET", "/install-tasks/TASK-7"), 404, "INSTALL_TASK_NOT_FOUND",
              "Install task not found");

  auto cancelled = Call("u1", "DELETE", "/install-tasks/task-7");
  EXPECT_EQ(cancelled.body, R"({"status":"CANCELLED","taskId":"task-7"})"
                            "\n");
  EXPECT_EQ(standin_->Calls().back().cancel.task_id(), "task-7");
  ExpectError(Call("u1", "DELETE", "/install-tasks/task-7"), 404, "INSTALL_TASK_NOT_FOUND",
              "Install task not found");
  ExpectError(Call("u1", "DELETE", "/install-tasks/%09"), 400, "INVALID_TASK_ID",
              "Task ID is required");

  standin_->OnQueryPendingTask([](grpc::ServerContext*, const pmpb::QueryPendingTaskRequest&,
                                  pmpb::QueryPendingTaskResponse*) {
    return grpc::Status(grpc::StatusCode::INTERNAL, "boom");
  });
  ExpectError(Call("u1", "GET", "/install-tasks/task-7"), 404, "INSTALL_TASK_NOT_FOUND",
              "Install task not found");
}

// Rows written straight into the table, oldest first.
class HistoryAPI : public InstallsSuite {
 protected:
  static void Row(const std::string& user, const std::string& pkg, int64_t second,
                  std::function<void(ent::ClientInstallHistoryCreate&)> more = nullptr) {
    auto c = db().ClientInstallHistory()
                 .Create()
                 .SetUserID(user)
                 .SetPackageID(pkg)
                 .SetAppName(pkg + " app")
                 .SetCreatedAt(base::Time::FromUnix(1700000000 + second));
    if (more) more(c);
    auto saved = c.Save(ctx());
    ASSERT_TRUE(saved) << saved.error().message();
  }
  static js::value Page(const std::string& user, const std::string& query = "") {
    auto a = Call(user, "GET", "/history" + query);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json;
  }
  static js::value Paging(const std::string& user, const std::string& query = "") {
    return Page(user, query).at("pagination");
  }
};

TEST_F(HistoryAPI, EmptyHistory) {
  EXPECT_EQ(Call("nobody", "GET", "/history").body,
            R"({"history":[],"pagination":{"page":1,"pageSize":24,"totalItems":0,"totalPages":0}})"
            "\n");
}

TEST_F(HistoryAPI, RowShape) {
  Row("shape", "full", 1, [](auto& c) {
    c.SetSourceID(0)
        .SetSourceAppID(12)
        .SetSourceName("Home")
        .SetVersion("1.0")
        .SetResult("FAILED")
        .SetDownloadURL("https://h/a.qvb")
        .SetSha256("ab")
        .SetError("disk full")
        .SetCreatedAt(base::Time{1700000000, 120000000, 8 * 3600, "CST", std::nullopt});
  });
  Row("shape", "bare", 2);
  // Rows stored in different zones sort by their text, so find them by package.
  auto rows = Page("shape").at("history").as_array();
  ASSERT_EQ(rows.size(), 2u);
  if (rows[0].at("packageId") == "full") std::swap(rows[0], rows[1]);
  js::object bare = rows[0].as_object();
  bare.erase("id");
  EXPECT_EQ(bare, js::parse(R"({"packageId":"bare","appName":"bare app","result":"SUCCESS",
                               "createdAt":"2023-11-14T22:13:22Z"})"));
  js::object full = rows[1].as_object();
  full.erase("id");
  EXPECT_EQ(full, js::parse(R"({"sourceId":0,"sourceAppId":12,"sourceName":"Home",
      "packageId":"full","appName":"full app","version":"1.0","result":"FAILED",
      "downloadUrl":"https://h/a.qvb","sha256":"ab","error":"disk full",
      "createdAt":"2023-11-15T06:13:20.12+08:00"})"));
}

TEST_F(HistoryAPI, PagingAndItsFallbacks) {
  for (int i = 0; i < 30; ++i) Row("pager", "p" + std::to_string(i), i);
  Row("someone-else", "x", 100);
  struct Case {
    std::string query;
    int64_t page, size, total_pages;
  } cases[] = {
      {"", 1, 24, 2},
      {"?pageSize=1000", 1, 500, 1},
      {"?pageSize=0", 1, 24, 2},
      {"?pageSize=-3", 1, 24, 2},
      {"?pageSize=x", 1, 24, 2},
      {"?page=0&pageSize=10", 1, 10, 3},
      {"?page=-1", 1, 24, 2},
      {"?page=x", 1, 24, 2},
      {"?page=2&pageSize=7", 2, 7, 5},
      {"?page=9", 9, 24, 2},
  };
  for (const Case& c : cases) {
    js::value p = Page("pager", c.query);
    EXPECT_EQ(p.at("pagination"), (js::object{{"page", c.page},
                                              {"pageSize", c.size},
                                              {"totalItems", 30},
                                              {"totalPages", c.total_pages}}))
        << c.query;
    size_t want = c.query == "?page=9" ? 0 : std::min<int64_t>(c.size, 30 - (c.page - 1) * c.size);
    EXPECT_EQ(p.at("history").as_array().size(), want) << c.query;
  }
  // Newest first, page by page.
  auto second = Page("pager", "?page=2&pageSize=7").at("history").as_array();
  EXPECT_EQ(second.front().at("packageId"), "p22");
  EXPECT_EQ(second.back().at("packageId"), "p16");
}

TEST_F(HistoryAPI, TheUsersDefaultPageSize) {
  Row("sized", "p", 1);
  struct Case {
    std::string stored;
    int64_t size;
  } cases[] = {{"600", 500}, {" 50 ", 50}, {"0", 24}, {"abc", 24}};
  for (const Case& c : cases) {
    store_->Exec("DELETE FROM client_settings WHERE user_id = 'sized';");
    auto saved = db().ClientSetting()
                     .Create()
                     .SetUserID("sized")
                     .SetKey("default_page_size")
                     .SetValue(c.stored)
                     .Save(ctx());
    ASSERT_TRUE(saved);
    EXPECT_EQ(Paging("sized").at("pageSize"), c.size) << "\"" << c.stored << "\"";
  }
}

TEST_F(HistoryAPI, TheLastOfFiveHundredAndOneIsOnPageTwo) {
  std::vector<ent::ClientInstallHistoryCreate> rows;
  for (int i = 0; i < 501; ++i) {
    rows.push_back(db().ClientInstallHistory()
                       .Create()
                       .SetUserID("many")
                       .SetPackageID("p" + std::to_string(i))
                       .SetAppName("a")
                       .SetCreatedAt(base::Time::FromUnix(1700000000 + i)));
  }
  ASSERT_TRUE(db().ClientInstallHistory().CreateBulk(std::move(rows)).Save(ctx()));
  js::value second = Page("many", "?page=2&pageSize=500");
  EXPECT_EQ(second.at("pagination").at("totalPages"), 2);
  ASSERT_EQ(second.at("history").as_array().size(), 1u);
  EXPECT_EQ(second.at("history").at(0).at("packageId"), "p0");
}

TEST_F(HistoryAPI, ListFailure) {
  store_->Exec("ALTER TABLE client_install_histories RENAME TO hidden_histories;");
  auto a = Call("u", "GET", "/history");
  store_->Exec("ALTER TABLE hidden_histories RENAME TO client_install_histories;");
  ExpectError(a, 500, "HISTORY_LIST_FAILED", "Could not list install history");
}

}  // namespace
}  // namespace installs_test
