// The apps list over real HTTP while catalogues are saved, sources deleted and the service
// restarted: a page without a search (found in the service's in-memory listing) answers exactly
// as the same page of a search that matches every app (one scan in the database), and pages
// read while saves replace the rows are each a whole answer of one catalogue.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <map>
#include <mutex>
#include <thread>

#include "jsonx/encode.hpp"
#include "support/api_suite.hpp"
#include "support/http_peer.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace js = boost::json;
using testsupport::APIAnswer;
using testsupport::CallAPI;

// A catalogue of apps with these names; every package id holds "pkg.", which the search of
// the comparison matches.
std::string Catalogue(const std::string& tag, const std::vector<std::string>& names) {
  js::array apps;
  for (size_t i = 0; i < names.size(); ++i) {
    // The package id comes from the tag and the position. A later catalogue with the same tag
    // therefore reuses ids: pkg.a.0 is "Beta" in the first save and "omega" in the second, which
    // makes it a rename, and a shorter list drops the ids at its end.
    std::string pkg = "pkg." + tag + "." + std::to_string(i);
    apps.push_back(js::object{{"id", static_cast<int64_t>(i + 1)},
                              {"packageId", pkg},
                              {"name", names[i]},
                              {"slug", pkg}});
  }
  return jsonx::Encode(js::object{{"schema", "v2"}, {"apps", std::move(apps)}});
}

// The path of the data: Serve sets a document at the peer, Source registers its URL with the
// service, Sync makes the service fetch and save it, and Call reads the apps back. A list does not
// change by Serve alone.
class AppsListing : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.Handle("GET", "/*",
                 [this](const testsupport::PeerRequest& r, testsupport::PeerResponse& w) {
                   // Taken because the service may fetch a document while the test thread replaces
                   // it in Serve.
                   std::lock_guard lock(mu_);
                   auto it = documents_.find(r.path);
                   if (it == documents_.end()) {
                     w.status = 404;
                     return;
                   }
                   w.SetHeader("Content-Type", "application/json");
                   w.body = it->second;
                 });
    peer_.Start();
    StartService();
  }

  void StartService() {
    // The database is a file in the test's own directory, so a service started again under the
    // same path finds the rows of the one before.
    svc_ = std::make_unique<testsupport::Service>(
        testsupport::ServiceOptions{.env = {{"CLIENT_DB_DSN", dir_.Path("client.db")}}});
    ASSERT_TRUE(svc_->Start()) << svc_->Stderr();
  }
  void RestartService() {
    svc_->Signal(SIGTERM);
    // Waits for a clean exit before the next start, so two services never have the same database
    // file open.
    ASSERT_EQ(svc_->Wait(), 0) << svc_->Stderr();
    StartService();
  }

  void Serve(const std::string& path, std::string document) {
    std::lock_guard lock(mu_);
    documents_[path] = std::move(document);
  }
  APIAnswer Call(const std::string& user, std::string method, const std::string& path) {
    return CallAPI(*svc_, user, std::move(method), path);
  }
  // Registers the source without loading its apps: the first test finds a total of 0 until Sync is
  // called.
  int64_t Source(const std::string& user, const std::string& path) {
    std::string body = jsonx::Encode(js::object{{"name", "S " + path}, {"url", peer_.URL(path)}});
    auto a = CallAPI(*svc_, user, "POST", "/sources", body);
    EXPECT_EQ(a.status, 201) << a.body;
    return a.json.is_object() ? a.json.at("source").at("id").as_int64() : 0;
  }
  // The tests read right after this returns, so they rely on the save being complete once the
  // service answers 200.
  void Sync(const std::string& user, int64_t source) {
    auto a = Call(user, "POST", "/sources/" + std::to_string(source) + "/sync");
    ASSERT_EQ(a.status, 200) << a.body;
  }

  // Every query answers the same as the same query with a search that matches every app.
  void ExpectListsAsTheDatabase(const std::string& user, const std::vector<std::string>& queries,
                                const std::string& step) {
    for (const std::string& q : queries) {
      auto listed = Call(user, "GET", "/apps" + q);
      // The capitals match the "pkg." of the package ids because the search ignores letter case.
      // The separator depends on the query: "" becomes "?q=PKG." and "?pageSize=4" becomes
      // "?pageSize=4&q=PKG.".
      auto scanned = Call(user, "GET", "/apps" + q + (q.empty() ? "?" : "&") + "q=PKG.");
      ASSERT_EQ(listed.status, 200) << step << " " << q << ": " << listed.body;
      EXPECT_EQ(listed.body, scanned.body) << step << " " << q;
    }
  }
  int64_t Total(const std::string& user, const std::string& query = "") {
    auto a = Call(user, "GET", "/apps" + query);
    // -1 for an answer that is no object, so a failed call cannot pass for an empty list.
    return a.json.is_object() ? a.json.at("pagination").at("totalItems").as_int64() : -1;
  }

  testsupport::TempDir dir_;
  testsupport::HttpPeer peer_;
  std::mutex mu_;
  std::map<std::string, std::string> documents_;
  // Declared last and so destroyed first, before the peer it fetches from and the directory that
  // holds its database.
  std::unique_ptr<testsupport::Service> svc_;
};

TEST_F(AppsListing, FollowsSavesDeletesAndRestarts) {
  // Letter case, equal names within and across sources, and non-ASCII names.
  Serve("/a.json", Catalogue("a", {"Beta", "alpha", "Alpha", "beta", "Äpp", "zeta", "Zeta", "alpha",
                                   "b", "B", "a", "A", "中文", "émile", "Émile"}));
  Serve("/b.json", Catalogue("b", {"alpha", "Alpha", "mango", "Mango", "beta", "äpp"}));
  int64_t a = Source("u", "/a.json");
  int64_t b = Source("u", "/b.json");
  int64_t other = Source("v", "/a.json");  // the same catalogue, another user
  const std::string sa = std::to_string(a), sb = std::to_string(b);
  // The same queries run after every step while the totals shrink, so one query meets different
  // cases: page 5 of 5 holds a single app when there are 21 and lies past the end when there are
  // 14. The source of user v must give u an empty list.
  const std::vector<std::string> queries = {
      "",
      "?pageSize=4",
      "?pageSize=4&page=3",
      "?pageSize=5&page=5",
      "?page=9",
      "?sourceId=" + sa,
      "?sourceId=" + sb + "&pageSize=2&page=2",
      "?sourceId=" + std::to_string(other),
      "?pageSize=100",
  };
  ExpectListsAsTheDatabase("u", queries, "before any sync");
  EXPECT_EQ(Total("u"), 0);

  Sync("u", a);
  Sync("u", b);
  Sync("v", other);
  ExpectListsAsTheDatabase("u", queries, "first saves");
  ExpectListsAsTheDatabase("v", {"", "?pageSize=2&page=3"}, "first saves, other user");
  // 15 apps of the first catalogue and 6 of the second.
  EXPECT_EQ(Total("u"), 21);
  EXPECT_EQ(Total("v"), 15);

  // A save that drops, renames and adds apps.
  Serve("/a.json", Catalogue("a", {"omega", "Alpha", "beta", "Äpp", "alpha", "zz", "Zz", "a"}));
  Sync("u", a);
  ExpectListsAsTheDatabase("u", queries, "second save");
  // The new first catalogue has 8 apps, and the 6 of the second are untouched.
  EXPECT_EQ(Total("u"), 14);
  EXPECT_EQ(Total("v"), 15) << "another user's copy of the catalogue is not touched";

  // A save of an empty catalogue, then a delete.
  Serve("/b.json", Catalogue("b", {}));
  Sync("u", b);
  ExpectListsAsTheDatabase("u", queries, "empty save");
  EXPECT_EQ(Total("u", "?sourceId=" + sb), 0);
  Serve("/b.json", Catalogue("b", {"mango", "Mango"}));
  Sync("u", b);
  // The 8 apps of the first source and the 2 just saved; deleting the first source below leaves
  // those 2.
  EXPECT_EQ(Total("u"), 10);
  ASSERT_EQ(Call("u", "DELETE", "/sources/" + sa).status, 200);
  ExpectListsAsTheDatabase("u", queries, "delete");
  EXPECT_EQ(Total("u"), 2);
  EXPECT_EQ(Total("u", "?sourceId=" + sa), 0);

  // The new process starts without the listing its predecessor held in memory and must arrive at
  // the same pages from the database alone.
  RestartService();
  ExpectListsAsTheDatabase("u", queries, "restart");
  ExpectListsAsTheDatabase("v", {"", "?pageSize=2&page=3"}, "restart, other user");
  EXPECT_EQ(Total("u"), 2);
  EXPECT_EQ(Total("v"), 15);
}

TEST_F(AppsListing, PagesReadWhileSavesReplaceTheRowsAreWholeAnswers) {
  // Two catalogues of different sizes whose names tell them apart.
  auto names = [](const std::string& prefix, int n) {
    std::vector<std::string> out;
    // Starting at 100 keeps the numbers at three digits, so name order is number order: x100 to
    // x159 and y100 to y144.
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(100 + i));
    return out;
  };
  const std::string x = Catalogue("x", names("x", 60)), y = Catalogue("y", names("y", 45));
  Serve("/c.json", x);
  int64_t source = Source("u", "/c.json");
  Sync("u", source);

  std::atomic<bool> saving{true};
  std::thread reader([&] {
    // Every page at least once, then on while the saves go on.
    for (int n = 0, page = 1; n < 7 || saving.load(); ++n, page = page % 7 + 1) {
      auto a = Call("u", "GET", "/apps?pageSize=10&page=" + std::to_string(page));
      ASSERT_EQ(a.status, 200) << a.body;
      int64_t total = a.json.at("pagination").at("totalItems").as_int64();
      // Another total would mean that the page was counted while a save was half done.
      ASSERT_TRUE(total == 60 || total == 45) << a.body;
      // The total decides which catalogue the rows must come from, so a total of one with rows of
      // the other fails below.
      const std::string prefix = total == 60 ? "x" : "y";
      const js::array& apps = a.json.at("apps").as_array();
      // For 45 apps, page 5 expects 45 - 40 = 5, page 6 gives -5 and is raised to 0, and page 1
      // gives 45 and is cut to 10.
      int64_t expected = std::clamp<int64_t>(total - (page - 1) * 10, 0, 10);
      ASSERT_EQ(static_cast<int64_t>(apps.size()), expected) << "page " << page << ": " << a.body;
      for (size_t i = 0; i < apps.size(); ++i) {
        std::string name(apps[i].at("name").as_string());
        // Checks the position as well as the catalogue: index 4 on page 3 must be number 100 + 20
        // + 4 = 124.
        EXPECT_EQ(name, prefix + std::to_string(100 + (page - 1) * 10 + static_cast<int>(i)))
            << "page " << page;
      }
    }
  });
  for (int i = 0; i < 8; ++i) {
    // Even rounds serve y and odd ones x. The first round thus already changes the rows, and the
    // last, i = 7, leaves x, hence the total of 60 at the end.
    Serve("/c.json", i % 2 ? x : y);
    Sync("u", source);
  }
  // Must come before the join, as the reader goes on until it sees the flag cleared.
  saving = false;
  reader.join();
  EXPECT_EQ(Total("u"), 60);
}

TEST_F(AppsListing, AnswersKeptInMemoryFollowEveryWrite) {
  Serve("/k.json", Catalogue("k", {"kiwi", "apple", "mango", "banana", "cherry"}));
  int64_t source = Source("u", "/k.json");
  Sync("u", source);
  const std::string id = std::to_string(source);
  auto first = Call("u", "GET", "/apps");
  ASSERT_EQ(first.status, 200) << first.body;
  auto again = Call("u", "GET", "/apps");
  EXPECT_EQ(again.body, first.body) << "an answer asked for again is the same answer";
  EXPECT_EQ(Call("v", "GET", "/apps").json.at("apps").as_array().size(), 0u)
      << "another user's answer is the user's own";

  // Each write changes what a page asked for before shows.
  auto names = [&](const std::string& query) {
    auto a = Call("u", "GET", "/apps" + query);
    std::string out;
    for (const js::value& app : a.json.at("apps").as_array()) {
      out += std::string(app.at("name").as_string()) + "@" +
             std::string(app.at("sourceName").as_string()) + " ";
    }
    return out;
  };
  EXPECT_EQ(names(""),
            "apple@S /k.json banana@S /k.json cherry@S /k.json kiwi@S /k.json "
            "mango@S /k.json ");
  // The URL stays the same and no sync follows, so the new name has to reach the list through the
  // rename alone.
  std::string rename = jsonx::Encode(js::object{{"name", "Fruit"}, {"url", peer_.URL("/k.json")}});
  ASSERT_EQ(CallAPI(*svc_, "u", "PATCH", "/sources/" + id, rename).status, 200);
  EXPECT_EQ(names(""), "apple@Fruit banana@Fruit cherry@Fruit kiwi@Fruit mango@Fruit ")
      << "a renamed source";
  // The query text stays "" while the setting changes what it means: an answer kept for that text
  // must not be given again with all five apps.
  std::string size = jsonx::Encode(js::object{{"defaultPageSize", 2}});
  ASSERT_EQ(CallAPI(*svc_, "u", "PATCH", "/settings", size).status, 200);
  EXPECT_EQ(names(""), "apple@Fruit banana@Fruit ") << "the user's default page size";
  EXPECT_EQ(names("?page=2"), "cherry@Fruit kiwi@Fruit ");
  EXPECT_EQ(names("?q=ap"), "apple@Fruit ");
  // Page 2 and the search were both asked for just before, so a kept answer would still show
  // cherry and kiwi, or apple. The three new apps sort as apricot, kiwi, mango, which leaves mango
  // alone on page 2.
  Serve("/k.json", Catalogue("k", {"kiwi", "apricot", "mango"}));
  Sync("u", source);
  EXPECT_EQ(names("?page=2"), "mango@Fruit ") << "a save";
  EXPECT_EQ(names("?q=ap"), "apricot@Fruit ");
  ASSERT_EQ(Call("u", "DELETE", "/sources/" + id).status, 200);
  EXPECT_EQ(names(""), "") << "a deleted source";
  EXPECT_EQ(names("?q=ap"), "");
}

}  // namespace
