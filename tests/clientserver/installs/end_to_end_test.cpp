// One install as a new user makes it on one machine: a source served on loopback added and
// synced through the API, its app installed through the gRPC stand-in, the task followed to its
// end, the app listed as installed and the attempt in the history.
#include <gtest/gtest.h>

#include "clientserver/installs/installs_suite.hpp"
#include "jsonx/encode.hpp"
#include "support/http_peer.hpp"

namespace installs_test {
namespace {

class InstallEndToEnd : public InstallsSuite {};

TEST_F(InstallEndToEnd, AddSyncInstallFollowTheTaskAndReadTheHistory) {
  // The handler below holds this by reference; declared before the server, it is destroyed after
  // it.
  const std::string sum(64, 'e');
  testsupport::HttpPeer catalogue;
  catalogue.Handle("GET", "/source/v2/index.json",
                   [&](const testsupport::PeerRequest&, testsupport::PeerResponse& w) {
                     w.SetHeader("Content-Type", "application/json");
                     // The raw string is closed and reopened around sum, so the digest served is
                     // the very one expected in the history at the end.
                     w.body = R"({"schema":"v2","apps":[{"id":1,"packageId":"org.example.notes",
                         "name":"Notes","slug":"notes","latestVersion":{"version":"1.0.0",
                         "downloadUrl":"https://downloads.example/notes-1.0.0.qvb",
                         "sha256":")" +
                              sum + R"("}}]})";
                   });
  // Started before the source is added, since the sync fetches the index from this server.
  catalogue.Start();
  const std::string user = "e2e";
  auto created = Call(user, "POST", "/sources",
                      jsonx::Encode(js::object{{"name", "Local"},
                                               {"url", catalogue.URL("/source/v2/index.json")}}));
  // A failed call ends the test here, because the next steps read their ids from the answer.
  ASSERT_EQ(created.status, 201) << created.body;
  int64_t source = created.json.at("source").at("id").as_int64();
  // The apps are listed right after this without waiting, so the sync must be complete when it
  // answers.
  auto synced = Call(user, "POST", "/sources/" + std::to_string(source) + "/sync");
  ASSERT_EQ(synced.status, 200) << synced.body;

  auto apps = Call(user, "GET", "/apps");
  ASSERT_EQ(apps.status, 200) << apps.body;
  ASSERT_EQ(apps.json.at("apps").as_array().size(), 1u) << apps.body;
  int64_t app = apps.json.at("apps").at(0).at("id").as_int64();

  auto installed = Call(user, "POST", "/install", "{\"appId\":" + std::to_string(app) + "}");
  ASSERT_EQ(installed.status, 200) << installed.body;
  std::string task(installed.json.at("taskId").as_string());
  // Read once, without polling, so the install must have ended by the time the install route has
  // answered.
  auto followed = Call(user, "GET", "/install-tasks/" + task);
  ASSERT_EQ(followed.status, 200) << followed.body;
  EXPECT_EQ(followed.json.at("task").at("status"), "INSTALL_OK");

  auto listed = Call(user, "GET", "/installed");
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.json.at("apps").at(0).at("appid"), "org.example.notes");
  // Nothing in the test switched this on, so true is what a newly installed app starts with.
  EXPECT_EQ(listed.json.at("apps").at(0).at("autoUpdateEnabled"), true);

  auto history = Call(user, "GET", "/history");
  ASSERT_EQ(history.status, 200) << history.body;
  // One install was made, so the first row is its row. The URL is the catalogue's own, as the
  // source was added without a mirror.
  const auto& row = history.json.at("history").at(0);
  EXPECT_EQ(row.at("result"), "SUCCESS");
  EXPECT_EQ(row.at("packageId"), "org.example.notes");
  EXPECT_EQ(row.at("version"), "1.0.0");
  EXPECT_EQ(row.at("downloadUrl"), "https://downloads.example/notes-1.0.0.qvb");
  EXPECT_EQ(row.at("sha256").as_string(), sum);
  EXPECT_EQ(row.at("sourceName"), "Local");
}

}  // namespace
}  // namespace installs_test
