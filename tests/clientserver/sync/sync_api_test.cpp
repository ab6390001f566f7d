// Source sync over real HTTP: the built service syncs catalogues that a local peer serves plain,
// gzip and Brotli, with entity tags and 304, a password, redirects and every kind of failure; what
// each outcome records on the source; the 64 MiB bound; the all-or-nothing replacement with the
// tag stored last; what becomes of a fetch that an edit of the source overtook; the routes'
// refusals and the sync of all sources.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "base/base64.hpp"
#include "clientserver/server.hpp"
#include "ent/client.hpp"
#include "http/request.hpp"
#include "http/router.hpp"
#include "jsonx/encode.hpp"
#include "mirror/mirror.hpp"
#include "support/api_suite.hpp"
#include "support/body_encoding.hpp"
#include "support/http_peer.hpp"
#include "support/response_recorder.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "tests/clientserver/sync/in_process.hpp"
#include "tests/clientserver/sync/sync_fixture.hpp"

namespace {

using synctest::App;
using synctest::Catalogue;
using testsupport::APIAnswer;
using testsupport::PeerRequest;
using testsupport::PeerResponse;
namespace js = boost::json;

using Handler = std::function<void(const PeerRequest&, PeerResponse&)>;

// Holds one request of the peer's until the test lets it go, so that an edit lands while a fetch
// waits on the server: the first request that the pick accepts. Let go (or gone), it holds
// nothing more.
class Hold {
 public:
  using Pick = std::function<bool(const PeerRequest&)>;
  Hold() = default;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() { Release(); }

  // The handler that holds the picked request before `answer` answers it.
  Handler Around(
      Handler answer, Pick pick = [](const PeerRequest&) { return true; }) {
    return [state = state_, answer = std::move(answer), pick = std::move(pick)](
               const PeerRequest& r, PeerResponse& w) {
      {
        std::unique_lock lock(state->mu);
        if (!state->taken && !state->released && pick(r)) {
          state->taken = true;
          state->cv.notify_all();
          state->cv.wait_for(lock, testsupport::kWaitLimit, [&] { return state->released; });
        }
      }
      answer(r, w);
    };
  }
  // Waits until the picked request is held.
  bool Arrived() {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_for(lock, testsupport::kWaitLimit, [&] { return state_->taken; });
  }
  void Release() {
    {
      std::lock_guard lock(state_->mu);
      state_->released = true;
    }
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool taken = false, released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Asks only about conditional requests.
bool Conditional(const PeerRequest& r) {
  return r.HasHeader("If-None-Match");
}

class SyncAPI : public testsupport::APISuite<synctest::Store> {
 protected:
  static void SetUpTestSuite() {
    APISuite::SetUpTestSuite();
    peer_ = new testsupport::HttpPeer();
    // One route for every path; each test sets (and may replace) the answers of its own paths.
    peer_->Handle("GET", "/*", [](const PeerRequest& r, PeerResponse& w) {
      Handler h;
      {
        std::lock_guard lock(mu_);
        if (auto it = handlers_.find(r.path); it != handlers_.end()) h = it->second;
      }
      if (h) {
        h(r, w);
      } else {
        w.status = 404;
      }
    });
    peer_->Start();
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
    APISuite::TearDownTestSuite();
  }

  // Answers GET of the path with h from now on.
  static void Serve(const std::string& path, Handler h) {
    std::lock_guard lock(mu_);
    handlers_[path] = std::move(h);
  }
  static void ServeJSON(const std::string& path, std::string body) {
    Serve(path, [body](const PeerRequest&, PeerResponse& w) {
      w.SetHeader("Content-Type", "application/json");
      w.body = body;
    });
  }
  // Creates a source through the API and returns its id.
  static int64_t Source(const std::string& user, const std::string& url,
                        const std::string& password = "", js::array codes = {}) {
    js::object body{{"name", "S " + url}, {"url", url}};
    if (!password.empty()) body["password"] = password;
    if (!codes.empty()) body["groupCodes"] = codes;
    auto a = Call(user, "POST", "/sources", jsonx::Encode(body));
    EXPECT_EQ(a.status, 201) << a.body;
    return a.json.is_object() ? a.json.at("source").at("id").as_int64() : 0;
  }
  static APIAnswer Sync(const std::string& user, int64_t id) {
    return Call(user, "POST", "/sources/" + std::to_string(id) + "/sync");
  }
  // Points the source at another URL through the API, as a user would.
  static void MoveSource(const std::string& user, int64_t id, const std::string& url) {
    auto a = Call(user, "PATCH", "/sources/" + std::to_string(id),
                  jsonx::Encode(js::object{{"name", "Moved"}, {"url", url}}));
    EXPECT_EQ(a.status, 200) << a.body;
  }
  // The requests the peer saw for the path.
  static std::vector<PeerRequest> Seen(const std::string& path) {
    std::vector<PeerRequest> out;
    for (auto& r : peer_->Requests()) {
      if (r.path == path) out.push_back(std::move(r));
    }
    return out;
  }

  static inline testsupport::HttpPeer* peer_ = nullptr;
  static inline std::mutex mu_;
  static inline std::map<std::string, Handler> handlers_;
};

TEST_F(SyncAPI, PlainGzipAndBrotliCataloguesAreSaved) {
  const std::string doc = Catalogue(
      {App("com.a", R"("latestVersion":{"version":"1","downloadUrl":"d"})"), App("com.b")},
      R"("site":{"chat":{"enabled":true}})");
  struct Case {
    std::string path;
    std::function<void(PeerResponse&)> encode;
  } cases[] = {
      {"/plain.json", [](PeerResponse&) {}},
      {"/gzip.json", [](PeerResponse& w) { w.Gzip(); }},
      {"/brotli.json",
       [](PeerResponse& w) {
         w.Brotli();
         w.SetHeader("Content-Encoding", "BR");  // letter case does not matter
       }},
      {"/identity.json", [](PeerResponse& w) { w.SetHeader("Content-Encoding", "identity"); }},
  };
  for (const auto& c : cases) {
    Serve(c.path, [doc, encode = c.encode](const PeerRequest&, PeerResponse& w) {
      w.body = doc;
      encode(w);
    });
    int64_t id = Source("enc", peer_->URL(c.path));
    auto a = Sync("enc", id);
    ASSERT_EQ(a.status, 200) << c.path << " " << a.body;
    const auto& src = a.json.at("source");
    EXPECT_EQ(src.at("lastAppCount"), 2) << c.path;
    EXPECT_EQ(src.at("lastInstallableCount"), 1) << c.path;
    EXPECT_EQ(src.at("chatAvailable"), true) << c.path;
    EXPECT_TRUE(src.as_object().contains("lastSync")) << c.path;
    EXPECT_EQ(store_->PackageIDs(id), (std::vector<std::string>{"com.a", "com.b"})) << c.path;
    auto seen = Seen(c.path);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("Accept-Encoding"), "br, gzip");
    EXPECT_FALSE(seen[0].HasHeader("If-None-Match"));
    EXPECT_FALSE(seen[0].HasHeader("X-Source-Password"));
    EXPECT_FALSE(seen[0].HasHeader("X-Group-Codes"));
  }
}

TEST_F(SyncAPI, EntityTagsAndNotModified) {
  // The peer answers 304 whenever a tag is asked for, and the catalogue otherwise.
  std::string doc = Catalogue(synctest::Apps("tag.", 3));
  Serve("/tagged.json", [doc](const PeerRequest& r, PeerResponse& w) {
    if (r.HasHeader("If-None-Match")) {
      w.status = 304;  // without an ETag of its own
      return;
    }
    w.SetHeader("ETag", "  \"v1\"  ");
    w.body = doc;
  });
  int64_t id = Source("tags", peer_->URL("/tagged.json"));
  ASSERT_EQ(Sync("tags", id).status, 200);
  ent::ClientSource first = store_->Source(id);
  EXPECT_EQ(first.LastEtag, "\"v1\"");
  auto rows = store_->Apps(id);

  // Unchanged cache: the stored tag is asked for; the 304 keeps rows and tag, moves the sync time
  // and clears a recorded failure.
  ASSERT_TRUE(
      store_->db().ClientSource().UpdateOneID(id).SetLastError("old").SetLastErrorCode("http").Exec(
          store_->ctx));
  auto a = Sync("tags", id);
  ASSERT_EQ(a.status, 200) << a.body;
  auto seen = Seen("/tagged.json");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Header("If-None-Match"), "\"v1\"");
  ent::ClientSource second = store_->Source(id);
  EXPECT_EQ(second.LastEtag, "\"v1\"");
  EXPECT_FALSE(second.LastError);
  EXPECT_FALSE(second.LastErrorCode);
  EXPECT_TRUE(second.LastSync->After(*first.LastSync) || second.LastSync->Equal(*first.LastSync));
  auto after = store_->Apps(id);
  ASSERT_EQ(after.size(), rows.size());
  EXPECT_EQ(after[0].ID, rows[0].ID);  // not replaced

  // A cache that lost a row no longer matches the tag: the request goes out unconditionally, and
  // a 304 to it is a format failure.
  ASSERT_TRUE(store_->db().ClientSourceApp().DeleteOneID(rows[0].ID).Exec(store_->ctx));
  Serve("/tagged.json", [](const PeerRequest&, PeerResponse& w) { w.status = 304; });
  testsupport::ExpectAPIError(Sync("tags", id), 422, "SOURCE_SYNC_FAILED",
                              "Source returned 304 without a conditional request");
  seen = Seen("/tagged.json");
  EXPECT_FALSE(seen.back().HasHeader("If-None-Match"));
  EXPECT_EQ(store_->Source(id).LastErrorCode, "format");
}

// A tag with a control character can never be sent back: one that comes is not stored (also not
// by a 304), and one stored before makes the next request unconditional instead of failing it.
TEST_F(SyncAPI, EntityTagsThatAreNoHeaderValue) {
  const std::string bad_tag = "\"a\001b\"";
  // Answers with the tag, 304 to a conditional request and the catalogue otherwise.
  auto answer_with_tag = [doc = Catalogue(synctest::Apps("ctl.", 2))](std::string tag) {
    Serve("/ctl-tag.json", [doc, tag](const PeerRequest& r, PeerResponse& w) {
      w.SetHeader("ETag", tag);
      if (r.HasHeader("If-None-Match")) {
        w.status = 304;
        return;
      }
      w.body = doc;
    });
  };
  answer_with_tag(bad_tag);
  int64_t id = Source("ctl", peer_->URL("/ctl-tag.json"));
  ASSERT_EQ(Sync("ctl", id).status, 200);
  EXPECT_EQ(store_->Source(id).LastEtag, "");
  EXPECT_EQ(store_->Source(id).LastAppCount, 2);

  // A bad tag stored by an older version, with the row count that makes it count.
  ASSERT_TRUE(store_->db().ClientSource().UpdateOneID(id).SetLastEtag(bad_tag).Exec(store_->ctx));
  answer_with_tag("\"v2\"");
  auto a = Sync("ctl", id);
  ASSERT_EQ(a.status, 200) << a.body;
  auto seen = Seen("/ctl-tag.json");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].HasHeader("If-None-Match"));
  EXPECT_EQ(store_->Source(id).LastEtag, "\"v2\"");

  // A not-modified answer with a bad tag keeps the stored one.
  answer_with_tag(bad_tag);
  ASSERT_EQ(Sync("ctl", id).status, 200);
  seen = Seen("/ctl-tag.json");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].Header("If-None-Match"), "\"v2\"");
  EXPECT_EQ(store_->Source(id).LastEtag, "\"v2\"");
}

TEST_F(SyncAPI, PasswordQueryHeaderAndGroupCodes) {
  std::string doc = Catalogue({App("com.p")});
  Serve("/private/index.json", [doc](const PeerRequest& r, PeerResponse& w) {
    if (r.Header("X-Source-Password") != "s3 cr&t") {
      w.status = 401;
      return;
    }
    w.body = doc;
  });
  int64_t id = Source("pw", peer_->URL("/private/index.json?b=2&password=old&a=1"), "s3 cr&t",
                      js::array{"abc123", "xyz789"});
  auto a = Sync("pw", id);
  ASSERT_EQ(a.status, 200) << a.body;
  auto seen = Seen("/private/index.json");
  ASSERT_EQ(seen.size(), 1u);
  // The stored URL's own password goes; the query is written back in name order.
  EXPECT_EQ(seen[0].query, "a=1&b=2&password=s3+cr%26t");
  EXPECT_EQ(seen[0].Header("X-Group-Codes"), "ABC123,XYZ789");

  // Without the password the path answers 401: an auth failure, also for a source without one.
  int64_t open = Source("pw", peer_->URL("/private/index.json"));
  testsupport::ExpectAPIError(Sync("pw", open), 401, "SOURCE_SYNC_FAILED",
                              "Source password is invalid");
  EXPECT_EQ(store_->Source(open).LastErrorCode, "auth");
}

TEST_F(SyncAPI, RedirectsAreFollowed) {
  std::string doc = Catalogue({App("com.r")});
  ServeJSON("/moved/new.json", doc);
  Serve("/moved/old.json",
        [](const PeerRequest&, PeerResponse& w) { w.Redirect(302, "/moved/new.json"); });
  int64_t id = Source("redir", peer_->URL("/moved/old.json"));
  auto a = Sync("redir", id);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(store_->PackageIDs(id), (std::vector<std::string>{"com.r"}));

  // A catalogue served from another origin gets the group codes but not the password header;
  // it offers its group-gated app only to a request with the code.
  testsupport::HttpPeer cdn;
  cdn.Handle("GET", "/gated.json", [](const PeerRequest& r, PeerResponse& w) {
    std::vector<std::string> apps = {App("com.open")};
    if (r.Header("X-Group-Codes") == "ABC123") apps.push_back(App("com.gated"));
    w.body = Catalogue(apps);
  });
  cdn.Start();
  Serve("/moved/gated.json", [to = cdn.URL("/gated.json")](const PeerRequest&, PeerResponse& w) {
    w.Redirect(302, to);
  });
  int64_t gated = Source("redir", peer_->URL("/moved/gated.json"), "pw", js::array{"abc123"});
  ASSERT_EQ(Sync("redir", gated).status, 200);
  EXPECT_EQ(store_->PackageIDs(gated), (std::vector<std::string>{"com.open", "com.gated"}));
  ASSERT_EQ(cdn.RequestCount(), 1u);
  EXPECT_FALSE(cdn.Requests()[0].HasHeader("X-Source-Password"));
  EXPECT_EQ(Seen("/moved/gated.json").at(0).Header("X-Source-Password"), "pw");

  // The source's own server with its port written with leading zeros is the same origin: the
  // password goes along, and the catalogue that asks for it is synced.
  Serve("/moved/home-gated.json", [doc](const PeerRequest& r, PeerResponse& w) {
    if (r.Header("X-Source-Password") != "pw") {
      w.status = 401;
      return;
    }
    w.body = doc;
  });
  Serve("/moved/zero-port.json", [](const PeerRequest&, PeerResponse& w) {
    w.Redirect(302,
               "http://127.0.0.1:00" + std::to_string(peer_->Port()) + "/moved/home-gated.json");
  });
  int64_t zero = Source("redir", peer_->URL("/moved/zero-port.json"), "pw");
  auto synced = Sync("redir", zero);
  ASSERT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(store_->PackageIDs(zero), (std::vector<std::string>{"com.r"}));
  EXPECT_EQ(Seen("/moved/home-gated.json").at(0).Header("X-Source-Password"), "pw");

  // A redirect loop ends as a network failure.
  Serve("/moved/loop.json",
        [](const PeerRequest&, PeerResponse& w) { w.Redirect(307, "/moved/loop.json"); });
  int64_t loop = Source("redir", peer_->URL("/moved/loop.json"));
  testsupport::ExpectAPIError(Sync("redir", loop), 502, "SOURCE_SYNC_FAILED",
                              "Could not reach source");
}

// A source behind HTTP Basic, its user and password in its URL: the catalogue and the icons of its
// own host are fetched with them; an icon that stays remote keeps no credentials for the browser.
TEST_F(SyncAPI, SourceBehindHTTPBasic) {
  const std::string basic = "Basic " + base::Base64StdEncode("alice:p@ss");
  auto guarded = [basic](std::function<void(PeerResponse&)> answer) {
    return [basic, answer](const PeerRequest& r, PeerResponse& w) {
      if (r.Header("Authorization") != basic) {
        w.status = 401;
        return;
      }
      answer(w);
    };
  };
  Serve("/basic/index.json", guarded([](PeerResponse& w) {
          w.body = Catalogue({App("basic.a", R"("iconUrl":"icon.png")"),
                              App("basic.b", R"("iconUrl":"gone.png")")});
        }));
  Serve("/basic/icon.png", guarded([](PeerResponse& w) {
          w.SetHeader("Content-Type", "image/png");
          w.body = synctest::PNG(0xba51c);
        }));
  Serve("/basic/gone.png", guarded([](PeerResponse& w) { w.status = 404; }));
  const std::string url =
      "http://alice:p%40ss@127.0.0.1:" + std::to_string(peer_->Port()) + "/basic/index.json";
  int64_t id = Source("basic", url);
  auto a = Sync("basic", id);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json.at("source").at("url").as_string(), url);
  auto rows = store_->Apps(id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_GT(synctest::Store::ImageID(rows[0]), 0) << rows[0].IconURL;
  EXPECT_EQ(rows[1].IconURL, peer_->URL("/basic/gone.png"));
  EXPECT_EQ(Seen("/basic/gone.png").at(0).Header("Authorization"), basic);

  // The same catalogue behind a redirect to its own origin written absolute, as most servers
  // write a Location: the credentials go along.
  Serve("/basic/abs/index.json",
        guarded([](PeerResponse& w) { w.Redirect(302, peer_->URL("/basic/index.json")); }));
  int64_t moved = Source("basic", "http://alice:p%40ss@127.0.0.1:" + std::to_string(peer_->Port()) +
                                      "/basic/abs/index.json");
  auto b = Sync("basic", moved);
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(store_->PackageIDs(moved), (std::vector<std::string>{"basic.a", "basic.b"}));
}

// A source deleted while its catalogue is on the way answers as a missing one, whatever the fetch
// brings: the peer holds its answer until the test has deleted the source.
TEST_F(SyncAPI, ASourceDeletedWhileItsFetchRunsIsNotFound) {
  struct Case {
    std::string name;
    bool tagged_first;  // synced once with a tag, so that the held fetch is conditional
    std::function<void(PeerResponse&)> held_answer;
  } cases[] = {
      {"catalogue", false, [](PeerResponse& w) { w.body = Catalogue({App("gone.a")}); }},
      {"not modified", true, [](PeerResponse& w) { w.status = 304; }},
      {"failed fetch", false, [](PeerResponse& w) { w.status = 503; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/gone/" + std::to_string(++n) + ".json";
    auto arrived = std::make_shared<std::promise<void>>();
    auto arrived_once = std::make_shared<std::once_flag>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::future<APIAnswer> pending;
    // Released on every way out (before the pending sync is waited for), so no fetch stays held.
    std::shared_ptr<void> release_on_exit(nullptr, [&release](void*) { release.set_value(); });
    Serve(path, [c, arrived, arrived_once, released](const PeerRequest& r, PeerResponse& w) {
      if (c.tagged_first && !r.HasHeader("If-None-Match")) {
        w.SetHeader("ETag", "\"g\"");
        w.body = Catalogue({App("gone.t")});
        return;
      }
      std::call_once(*arrived_once, [&] { arrived->set_value(); });
      released.wait_for(testsupport::kWaitLimit);
      c.held_answer(w);
    });
    int64_t id = Source("gone", peer_->URL(path));
    if (c.tagged_first) {
      ASSERT_EQ(Sync("gone", id).status, 200);
    }
    pending = std::async(std::launch::async, [id] { return Sync("gone", id); });
    ASSERT_EQ(arrived->get_future().wait_for(testsupport::kWaitLimit), std::future_status::ready);
    store_->Exec("DELETE FROM client_source_apps WHERE source_id = " + std::to_string(id) +
                 "; DELETE FROM client_sources WHERE id = " + std::to_string(id) + ";");
    release_on_exit.reset();
    testsupport::ExpectAPIError(pending.get(), 404, "SOURCE_SYNC_FAILED", "Source not found");
    EXPECT_FALSE(store_->db().ClientSource().Get(store_->ctx, id));
    EXPECT_TRUE(store_->Apps(id).empty());
  }
}

// A source edited while a sync of it waits on the server, then synced again: the new sync sends
// the edited request instead of joining the old one, and the newer outcome is what the source
// keeps, whether the old fetch ends after the new sync or before it.
TEST_F(SyncAPI, ASyncAfterAnEditUsesTheEditedSource) {
  struct Case {
    std::string name;
    std::string password;  // before the edit
    js::array codes;       // before the edit
    bool move;             // the edit points the source at another path
    std::string edited_password;
    js::array edited_codes;
    int old_status;  // what the old sync answers
    bool old_ends_first;
  } cases[] = {
      {"password corrected", "wrong", {}, false, "right", {}, 401, false},
      {"password corrected, old fetch ends first", "wrong", {}, false, "right", {}, 401, true},
      {"URL changed", "", {}, true, "", {}, 200, false},
      {"URL changed, old fetch ends first", "", {}, true, "", {}, 200, true},
      {"group codes changed", "", {"OLD111"}, false, "", {"NEW222"}, 200, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = "/edited/" + std::to_string(++n);
    const std::string path = dir + "/a.json", moved = dir + "/b.json";
    auto arrived = std::make_shared<std::promise<void>>();
    auto arrived_once = std::make_shared<std::once_flag>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<void> release_on_exit(nullptr, [&release](void*) { release.set_value(); });
    // The first request is held until the test lets it go; every answer tells the request apart:
    // a wrong password is refused, and the apps are named after the path and the group codes.
    auto answer = [arrived, arrived_once, released](const std::string& name) {
      return [=](const PeerRequest& r, PeerResponse& w) {
        bool first = false;
        std::call_once(*arrived_once, [&] { first = true; });
        if (first) {
          arrived->set_value();
          released.wait_for(testsupport::kWaitLimit);
        }
        if (r.Header("X-Source-Password") == "wrong") {
          w.status = 401;
          return;
        }
        std::string codes = r.Header("X-Group-Codes");
        w.body = Catalogue({App(name + (codes.empty() ? "" : "." + codes))});
      };
    };
    Serve(path, answer("old"));
    Serve(moved, answer("moved"));
    int64_t id = Source("edited", peer_->URL(path), c.password, c.codes);
    auto old_sync = std::async(std::launch::async, [id] { return Sync("edited", id); });
    ASSERT_EQ(arrived->get_future().wait_for(testsupport::kWaitLimit), std::future_status::ready);

    js::object edit{{"name", "Edited"}, {"url", peer_->URL(c.move ? moved : path)}};
    if (!c.edited_password.empty()) edit["password"] = c.edited_password;
    if (!c.edited_codes.empty()) edit["groupCodes"] = c.edited_codes;
    auto patched = Call("edited", "PATCH", "/sources/" + std::to_string(id), jsonx::Encode(edit));
    ASSERT_EQ(patched.status, 200) << patched.body;

    // The held fetch is let go and the old sync answers what its own request met.
    auto old_ends = [&] {
      release_on_exit.reset();
      APIAnswer old_answer = old_sync.get();
      EXPECT_EQ(old_answer.status, c.old_status) << old_answer.body;
    };
    if (c.old_ends_first) {
      old_ends();
      // Fetched with what the source no longer has: nothing of it is recorded.
      ent::ClientSource s = store_->Source(id);
      EXPECT_FALSE(s.LastErrorCode);
      EXPECT_FALSE(s.LastSync);
      EXPECT_TRUE(store_->Apps(id).empty());
    }
    APIAnswer synced = Sync("edited", id);  // answered while the old fetch may still be held
    ASSERT_EQ(synced.status, 200) << synced.body;
    const std::string want =
        std::string(c.move ? "moved" : "old") +
        (c.edited_codes.empty() ? "" : "." + std::string(c.edited_codes[0].as_string()));
    EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{want});
    if (!c.old_ends_first) old_ends();
    // The newer outcome stays: the old one, ending later, is not saved over it.
    ent::ClientSource s = store_->Source(id);
    EXPECT_FALSE(s.LastErrorCode);
    EXPECT_FALSE(s.LastError);
    EXPECT_TRUE(s.LastSync);
    EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{want});
    // The edited request went out: the password, the URL and the codes the user saved.
    auto seen = Seen(c.move ? moved : path);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().Header("X-Source-Password"), c.edited_password);
    EXPECT_EQ(seen.back().Header("X-Group-Codes"),
              c.edited_codes.empty() ? "" : std::string(c.edited_codes[0].as_string()));
  }
}

// A not-modified answer vouches only for the cache its request described. A source at A, synced
// with A's tag, has a second sync of A waiting on the server when the user points it at B, syncs
// B's catalogue and points it back at A: the URL is A's again, but the cache is B's and has no
// tag. The old answer, arriving after that, is not recorded, and a sync asked for after the edit
// back does not join the old request: either way the next fetch asks for A's whole catalogue.
TEST_F(SyncAPI, ANotModifiedAnswerOnlyForTheCacheItAskedAbout) {
  for (bool sync_while_held : {false, true}) {
    SCOPED_TRACE(sync_while_held ? "synced again while the old answer is held"
                                 : "the old answer arrives first");
    const std::string user = sync_while_held ? "aba-held" : "aba-first";
    const std::string a_path = "/" + user + "/a.json", b_path = "/" + user + "/b.json";
    // Both servers answer "not modified" to any tag asked for, and their catalogue otherwise.
    auto server = [](std::string tag, std::string package) -> Handler {
      return [=](const PeerRequest& r, PeerResponse& w) {
        w.SetHeader("ETag", tag);
        if (Conditional(r)) {
          w.status = 304;
          return;
        }
        w.body = Catalogue({App(package)});
      };
    };
    std::future<APIAnswer> old_sync, synced;
    Hold hold;  // the first conditional request to A; let go before the syncs are waited for
    Serve(a_path, hold.Around(server("\"tA\"", "a.app"), Conditional));
    Serve(b_path, server("\"tB\"", "b.app"));

    int64_t id = Source(user, peer_->URL(a_path));
    ASSERT_EQ(Sync(user, id).status, 200);
    ASSERT_EQ(store_->Source(id).LastEtag, "\"tA\"");
    old_sync = std::async(std::launch::async, [user, id] { return Sync(user, id); });
    ASSERT_TRUE(hold.Arrived());

    MoveSource(user, id, peer_->URL(b_path));
    ASSERT_EQ(Sync(user, id).status, 200);
    ASSERT_EQ(store_->PackageIDs(id), std::vector<std::string>{"b.app"});
    MoveSource(user, id, peer_->URL(a_path));

    if (sync_while_held) {
      // Asked for after the edit back, this sync sends A's request without a tag and is answered
      // while the old conditional one is still held.
      synced = std::async(std::launch::async, [user, id] { return Sync(user, id); });
      ASSERT_EQ(synced.wait_for(testsupport::kWaitLimit), std::future_status::ready);
      EXPECT_EQ(synced.get().status, 200);
      EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{"a.app"});
      EXPECT_EQ(store_->Source(id).LastEtag, "\"tA\"");
      hold.Release();
      // The old answer now describes the cache as it is (A's catalogue with A's tag): recorded.
      EXPECT_EQ(old_sync.get().status, 200);
      EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{"a.app"});
      auto seen = Seen(a_path);
      ASSERT_EQ(seen.size(), 3u);
      EXPECT_FALSE(seen[2].HasHeader("If-None-Match"));
      continue;
    }
    hold.Release();
    APIAnswer old_answer = old_sync.get();
    EXPECT_EQ(old_answer.status, 200) << old_answer.body;
    // Not recorded: the source keeps B's cache without a tag...
    EXPECT_EQ(store_->Source(id).LastEtag, "");
    EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{"b.app"});
    // ...so the next sync of A asks for the whole catalogue and saves it.
    ASSERT_EQ(Sync(user, id).status, 200);
    EXPECT_FALSE(Seen(a_path).back().HasHeader("If-None-Match"));
    EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{"a.app"});
    EXPECT_EQ(store_->Source(id).LastEtag, "\"tA\"");
  }
}

// What each failed fetch answers and records: kind and message on the source, nothing else.
TEST_F(SyncAPI, FailureOutcomesRecordedOnTheSource) {
  const std::string good = Catalogue({App("com.kept")});
  struct Case {
    std::string name;
    std::function<void(const PeerRequest&, PeerResponse&)> answer;
    int status;
    std::string code, message;
  } cases[] = {
      {"unauthorised", [](const PeerRequest&, PeerResponse& w) { w.status = 401; }, 401, "auth",
       "Source password is invalid"},
      {"server-error", [](const PeerRequest&, PeerResponse& w) { w.status = 500; }, 502, "http",
       "Source returned HTTP 500"},
      {"not-found", [](const PeerRequest&, PeerResponse& w) { w.status = 404; }, 502, "http",
       "Source returned HTTP 404"},
      {"not-modified-unasked", [](const PeerRequest&, PeerResponse& w) { w.status = 304; }, 422,
       "format", "Source returned 304 without a conditional request"},
      {"deflate",
       [](const PeerRequest&, PeerResponse& w) {
         w.body = "{}";
         w.SetHeader("Content-Encoding", "deflate");
       },
       422, "format", "Source feed uses an unsupported content encoding"},
      {"two-encodings",
       [](const PeerRequest&, PeerResponse& w) {
         w.body = "{}";
         w.AddHeader("Content-Encoding", "gzip");
         w.AddHeader("Content-Encoding", "br");
       },
       422, "format", "Source feed uses an unsupported content encoding"},
      {"gzip-not-gzip",
       [](const PeerRequest&, PeerResponse& w) {
         w.body = "{\"apps\":[]}";
         w.SetHeader("Content-Encoding", "gzip");
       },
       422, "format", "Source feed uses an unsupported content encoding"},
      {"brotli-broken",
       [](const PeerRequest&, PeerResponse& w) {
         w.body = "{\"apps\":[]}";
         w.SetHeader("Content-Encoding", "br");
       },
       422, "format", "Source feed is not valid JSON"},
      {"empty", [](const PeerRequest&, PeerResponse&) {}, 422, "format",
       "Source feed is not valid JSON"},
      {"two-values", [](const PeerRequest&, PeerResponse& w) { w.body = "{\"apps\":[]} {}"; }, 422,
       "format", "Source feed is not valid JSON"},
      {"no-apps", [](const PeerRequest&, PeerResponse& w) { w.body = "null"; }, 422, "format",
       "Source feed apps must be an array"},
      {"bad-mirror",
       [](const PeerRequest&, PeerResponse& w) {
         w.body = R"({"githubMirrors":[{"kind":"mirror","name":" M "}],"apps":[]})";
       },
       422, "format", "source feed mirror \"M\" has an invalid kind"},
      {"repeated-package",
       [](const PeerRequest&, PeerResponse& w) {
         w.body = Catalogue({App("com.twice"), App("com.other"), App("com.twice")});
       },
       422, "format", "Source feed lists package id \"com.twice\" more than once"},
      {"cut-off-body",
       [](const PeerRequest&, PeerResponse& w) {
         // Promises more than it sends, then closes: the transfer fails while the body is read.
         w.SetHeader("Content-Length", "100000");
         w.body = "{\"apps\":[";
         w.close = true;
       },
       502, "network", "Could not reach source"},
  };
  for (const auto& c : cases) {
    const std::string path = "/fail/" + c.name + ".json";
    ServeJSON(path, good);
    int64_t id = Source("fail", peer_->URL(path));
    ASSERT_EQ(Sync("fail", id).status, 200) << c.name;
    ent::ClientSource before = store_->Source(id);
    auto rows = store_->Apps(id);

    Serve(path, c.answer);
    testsupport::ExpectAPIError(Sync("fail", id), c.status, "SOURCE_SYNC_FAILED", c.message);
    ent::ClientSource after = store_->Source(id);
    EXPECT_EQ(after.LastErrorCode, c.code) << c.name;
    EXPECT_EQ(after.LastError, c.message) << c.name;
    EXPECT_TRUE(after.LastSync->Equal(*before.LastSync)) << c.name;
    EXPECT_EQ(after.LastEtag, before.LastEtag) << c.name;
    EXPECT_EQ(after.LastAppCount, before.LastAppCount) << c.name;
    EXPECT_EQ(after.MirrorsJSON, before.MirrorsJSON) << c.name;
    auto kept = store_->Apps(id);
    ASSERT_EQ(kept.size(), rows.size()) << c.name;
    EXPECT_EQ(kept[0].ID, rows[0].ID) << c.name;

    // The next good sync clears the failure.
    ServeJSON(path, good);
    ASSERT_EQ(Sync("fail", id).status, 200) << c.name;
    EXPECT_FALSE(store_->Source(id).LastErrorCode) << c.name;
  }

  // No answer at all: a port nobody listens on.
  testsupport::HttpPeer gone;
  gone.Start();
  std::string url = gone.URL("/index.json");
  gone.Stop();
  int64_t id = Source("fail", url);
  testsupport::ExpectAPIError(Sync("fail", id), 502, "SOURCE_SYNC_FAILED",
                              "Could not reach source");
  EXPECT_EQ(store_->Source(id).LastErrorCode, "network");
  EXPECT_FALSE(store_->Source(id).LastSync);
}

// The 64 MiB bound, through the sync route of an in-process service whose sync limit is the
// tests' wait limit: moving 64 MiB through the sanitizer build can take longer than the
// service's own 20 s on a busy machine, and what this checks is the bound, not the clock. The
// in-process service also lets a test move the catalogue spool where it cannot be made.
class SyncBound : public ::testing::Test {
 protected:
  void SetUp() override {
    clientserver::Config cfg;
    cfg.DBDSN = dir_.Path("client.db");
    cfg.DBMaxOpenConns = 1;
    cfg.DBMaxIdleConns = 1;
    cfg.SessionSecret = "in-process test";
    cfg.SyncTimeout = testsupport::kWaitLimit;
    auto s = clientserver::Server::New(cfg);
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    // Reading 64 MiB under the sanitizers on a busy machine can outlast the outbound client's
    // 30 s per exchange; the test's own wait limit bounds it instead.
    httpclient::ClientOptions patient;
    patient.timeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::kWaitLimit);
    server_->httpClient.emplace(patient);
  }
  void TearDown() override {
    if (server_) (void)server_->CloseContext(base::Context::Background());
  }
  int64_t Source(const std::string& url) { return synctest::AddSourceRow(*server_, "bound", url); }
  // POST /sources/{id}/sync through the service's router.
  testsupport::ResponseRecorder Sync(int64_t id) {
    return synctest::CallRoute(*server_, "bound", "POST",
                               "/sources/" + std::to_string(id) + "/sync");
  }
  std::vector<std::string> PackageIDs(int64_t source) {
    auto rows = server_->db->ClientSourceApp()
                    .Query()
                    .Where(ent::clientsourceapp::SourceIDEQ(source))
                    .All(base::Context::Background());
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    for (const auto& a : rows.value_or(std::vector<ent::ClientSourceApp>{})) {
      out.push_back(a.PackageID);
    }
    return out;
  }
  static void ExpectNotJSON(const testsupport::ResponseRecorder& w) {
    EXPECT_EQ(w.Status(), 422) << w.body();
    EXPECT_EQ(w.body(),
              "{\"error\":{\"code\":\"SOURCE_SYNC_FAILED\",\"message\":\"Source feed is not "
              "valid JSON\"}}\n");
  }

  testsupport::TempDir dir_;
  std::shared_ptr<clientserver::Server> server_;
  testsupport::HttpPeer peer_;
};

// The spool, beside the database, cannot be made (its directory is taken by a regular file): a
// failure of the service's own storage, answered 500 without the server's path, which goes to the
// log only, and never recorded on the source as the source's failure.
TEST_F(SyncBound, ASpoolThatCannotBeMadeIsTheServicesOwnFailure) {
  peer_.Handle("GET", "/spool/index.json",
               [](const PeerRequest&, PeerResponse& w) { w.body = Catalogue({App("spool.a")}); });
  peer_.Start();
  int64_t id = Source(peer_.URL("/spool/index.json"));
  const std::string blocked = dir_.Path("not-a-directory");
  std::ofstream(blocked) << "";
  server_->cfg.DBDSN = blocked + "/client.db";

  ::testing::internal::CaptureStderr();
  auto one = Sync(id);
  http::Request all;
  all.method = "POST";
  EXPECT_TRUE(all.SetTarget("/api/client/v1/sources/sync"));
  all.headers.Add("Host", "127.0.0.1");
  all.headers.Add("x-vq-user-id", "bound");
  testsupport::ResponseRecorder all_answer;
  server_->Handler()->ServeHTTP(all_answer, all);
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(one.Status(), 500);
  EXPECT_EQ(one.body(),
            "{\"error\":{\"code\":\"SOURCE_SYNC_FAILED\",\"message\":\"Could not sync "
            "source\"}}\n");
  EXPECT_EQ(all_answer.Status(), 200);
  EXPECT_EQ(all_answer.body(), "{\"result\":{\"success\":0,\"failed\":1}}\n");
  auto row = server_->db->ClientSource().Get(base::Context::Background(), id);
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_FALSE(row->LastErrorCode);
  EXPECT_FALSE(row->LastError);
  const std::string line =
      "catalogue sync of source " + std::to_string(id) + ": catalogue spool: create in " + blocked;
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(line, first + 1), std::string::npos) << "one line per sync: " << log;
}

TEST_F(SyncBound, DecodedBodyBound) {
  constexpr size_t kLimit = 67108864;
  // A document of exactly the limit is read; one byte more is refused.
  std::string head = Catalogue({App("com.big")});
  auto exact = std::make_shared<std::string>(head + std::string(kLimit - head.size(), ' '));
  auto over = std::make_shared<std::string>(*exact + " ");
  peer_.Handle("GET", "/bound/exact.json",
               [exact](const PeerRequest&, PeerResponse& w) { w.body = *exact; });
  peer_.Handle("GET", "/bound/over.json",
               [over](const PeerRequest&, PeerResponse& w) { w.body = *over; });

  // A compressed bomb: gzip members of blanks after "{" that decode to 64 GiB. Reading stops near
  // the limit, so the peer cannot hand over the whole body (far more than the sockets buffer).
  auto member = std::make_shared<std::string>(testsupport::GzipEncode(std::string(16 << 20, ' ')));
  constexpr size_t members = 4096;
  const size_t total = member->size() * members;
  auto written = std::make_shared<std::atomic<size_t>>(0);
  peer_.Handle("GET", "/bound/bomb.json", [member, written](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Encoding", "gzip");
    w.Stream([member, written](testsupport::ChunkWriter& out) {
      if (!out.Write(testsupport::GzipEncode("{"))) return;
      for (size_t i = 0; i < members; ++i) {
        if (!out.Write(*member)) return;
        *written += member->size();
      }
    });
  });
  peer_.Start();

  int64_t at = Source(peer_.URL("/bound/exact.json"));
  auto a = Sync(at);
  ASSERT_EQ(a.Status(), 200) << a.body();
  EXPECT_EQ(PackageIDs(at), (std::vector<std::string>{"com.big"}));
  ExpectNotJSON(Sync(Source(peer_.URL("/bound/over.json"))));
  ExpectNotJSON(Sync(Source(peer_.URL("/bound/bomb.json"))));
  EXPECT_LT(written->load(), total / 4);
}

TEST_F(SyncAPI, FailedReplacementKeepsTheOldCatalogue) {
  std::string path = "/replace/index.json";
  ServeJSON(path,
            Catalogue({App("old.a"), App("old.b")}, R"("categories":[{"id":1,"name":"Old"}])"));
  int64_t id = Source("replace", peer_->URL(path));
  ASSERT_EQ(Sync("replace", id).status, 200);
  ent::ClientSource before = store_->Source(id);
  auto rows = store_->Apps(id);

  // The 56th of 60 rows (in the second batch of 50) cannot be inserted.
  store_->Exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON client_source_apps "
      "WHEN NEW.package_id = 'new.55' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  ServeJSON(path, Catalogue(synctest::Apps("new.", 60), R"("categories":[{"id":2,"name":"New"}])"));
  testsupport::ExpectAPIError(Sync("replace", id), 500, "SOURCE_SYNC_FAILED",
                              "Could not sync source");
  store_->Exec("DROP TRIGGER refuse_boom;");

  auto kept = store_->Apps(id);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].ID, rows[0].ID);
  EXPECT_EQ(kept[1].PackageID, "old.b");
  ent::ClientSource after = store_->Source(id);
  EXPECT_EQ(after.CategoriesJSON, before.CategoriesJSON);
  EXPECT_EQ(after.LastAppCount, 2);
  EXPECT_TRUE(after.LastSync->Equal(*before.LastSync));
  EXPECT_FALSE(after.LastErrorCode);  // a failed save is not recorded

  ASSERT_EQ(Sync("replace", id).status, 200);
  EXPECT_EQ(store_->Apps(id).size(), 60u);
}

// Numbers beyond the range of a double in members the sync keeps but does not read: the
// catalogue is saved with the values the sync reads.
TEST_F(SyncAPI, NumbersBeyondADoubleInMembersNobodyReads) {
  ServeJSON("/huge/index.json",
            R"({"APPS":[{"packageId":"a","name":"a","slug":"a"}],"apps":[null,)"
            R"({"packageId":"b","name":"b","slug":"b","v":[null,{"packageId":"b","size":5e400}]},)"
            R"({"packageId":"c","name":"c","slug":"c","id":9,"ID":5e400,)"
            R"("latestVersion":{"version":"1","size":3,"Size":-1e999}}]})");
  int64_t id = Source("huge", peer_->URL("/huge/index.json"));
  auto a = Sync("huge", id);
  ASSERT_EQ(a.status, 200) << a.body;
  auto rows = store_->Apps(id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].PackageID, "b");
  EXPECT_EQ(rows[1].PackageID, "c");
  EXPECT_EQ(rows[1].ExternalID, "9");
  EXPECT_EQ(js::parse(rows[1].LatestVersionJSON).at("size"), 3);
}

TEST_F(SyncAPI, EntityTagIsStoredLast) {
  std::string path = "/last/index.json";
  Serve(path, [](const PeerRequest& r, PeerResponse& w) {
    if (r.HasHeader("If-None-Match")) {
      w.status = 304;
      return;
    }
    w.SetHeader("ETag", "\"t2\"");
    w.body = Catalogue({App("last.a")});
  });
  int64_t id = Source("last", peer_->URL(path));
  // Storing the tag, the replacement's last step, fails: rows and metadata are committed and the
  // source is left without a tag.
  store_->Exec(
      "CREATE TRIGGER refuse_tag BEFORE UPDATE OF last_etag ON client_sources "
      "WHEN NEW.last_etag <> '' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  testsupport::ExpectAPIError(Sync("last", id), 500, "SOURCE_SYNC_FAILED", "Could not sync source");
  store_->Exec("DROP TRIGGER refuse_tag;");
  ent::ClientSource cut = store_->Source(id);
  EXPECT_EQ(cut.LastEtag, "");
  EXPECT_EQ(cut.LastAppCount, 1);
  EXPECT_TRUE(cut.LastSync);
  EXPECT_EQ(store_->PackageIDs(id), (std::vector<std::string>{"last.a"}));

  // So the next fetch asks for the whole catalogue again, and then stores the tag.
  ASSERT_EQ(Sync("last", id).status, 200);
  auto seen = Seen(path);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].HasHeader("If-None-Match"));
  EXPECT_EQ(store_->Source(id).LastEtag, "\"t2\"");
}

// The tag of a saved catalogue is stored after the commit, on the row only as the commit left it.
// An edit of the URL that lands in between (made here by a trigger on the first icon link, which
// the save writes after its commit, as the edit route writes it) keeps A's tag off the source
// that now points at B, whose next fetch then asks for B's whole catalogue. A save that dropped
// a code the catalogue refused still stores its tag for the codes it kept.
TEST_F(SyncAPI, TheTagAfterTheCommitOnlyOnTheRowAsTheCommitLeftIt) {
  struct Case {
    std::string name;
    bool edit_after_commit;
    js::array codes;
    std::string extra;  // further members of A's catalogue
  } cases[] = {
      {"URL edited after the commit", true, {}, ""},
      {"a refused code dropped by the save",
       false,
       {"KEEP11", "DROP22"},
       R"("invalidGroupCodes":["drop22"])"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = "/tag-row/" + std::to_string(++n);
    const std::string a_path = dir + "/a.json", b_path = dir + "/b.json";
    // Both servers answer "not modified" to any tag asked for, and their catalogue otherwise.
    auto server = [](std::string tag, std::string doc) -> Handler {
      return [=](const PeerRequest& r, PeerResponse& w) {
        w.SetHeader("ETag", tag);
        if (Conditional(r)) {
          w.status = 304;
          return;
        }
        w.body = doc;
      };
    };
    const std::string icon = synctest::DataIcon(0x7a9 + n);
    Serve(a_path, server("\"tA\"", Catalogue({App("a.app", icon)}, c.extra)));
    Serve(b_path, server("\"tB\"", Catalogue({App("b.app")})));
    int64_t id = Source("tag-row", peer_->URL(a_path), "", c.codes);
    if (c.edit_after_commit) {
      store_->Exec(
          "CREATE TRIGGER edit_after_commit AFTER INSERT ON client_asset_links BEGIN "
          "UPDATE client_sources SET url = '" +
          peer_->URL(b_path) +
          "', last_etag = '', group_names_json = '', "
          "last_invalid_group_codes_json = '' WHERE id = " +
          std::to_string(id) + "; END;");
    }
    APIAnswer saved = Sync("tag-row", id);
    if (c.edit_after_commit) store_->Exec("DROP TRIGGER edit_after_commit;");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{"a.app"});
    ent::ClientSource s = store_->Source(id);
    if (!c.edit_after_commit) {
      EXPECT_EQ(s.GroupCodesJSON, "[\"KEEP11\"]");
      EXPECT_EQ(s.LastEtag, "\"tA\"");
      // The next sync asks with the tag and keeps the cache.
      ASSERT_EQ(Sync("tag-row", id).status, 200);
      EXPECT_EQ(Seen(a_path).back().Header("If-None-Match"), "\"tA\"");
      EXPECT_EQ(Seen(a_path).back().Header("X-Group-Codes"), "KEEP11");
      EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{"a.app"});
      continue;
    }
    // The save answers the source as it stands: B's URL, A's catalogue, no tag.
    EXPECT_EQ(saved.json.at("source").at("url").as_string(), peer_->URL(b_path));
    EXPECT_EQ(s.URL, peer_->URL(b_path));
    EXPECT_EQ(s.LastEtag, "");
    ASSERT_EQ(Sync("tag-row", id).status, 200);
    auto seen = Seen(b_path);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].HasHeader("If-None-Match"));
    EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{"b.app"});
    EXPECT_EQ(store_->Source(id).LastEtag, "\"tB\"");
  }
}

TEST_F(SyncAPI, MetadataAndDefaultMirrorsFromTheSourceAsItIsNow) {
  std::string path = "/meta/index.json";
  const std::string mirrors =
      R"("githubMirrors":[{"kind":"download","name":"D","url":"https://d.example"},{"kind":"raw","name":"R","url":"https://r.example"}])";
  ServeJSON(
      path,
      Catalogue(
          {App("meta.a")},
          mirrors +
              R"(,"invalidGroupCodes":["abc123"],"groups":[{"name":"Staff","code":"xyz789"}])"));
  int64_t id = Source("meta", peer_->URL(path), "", js::array{"ABC123", "XYZ789"});
  ASSERT_EQ(Sync("meta", id).status, 200);
  ent::ClientSource s = store_->Source(id);
  EXPECT_EQ(s.GroupCodesJSON, "[\"XYZ789\"]");
  EXPECT_EQ(s.LastInvalidGroupCodesJSON, "[\"ABC123\"]");
  EXPECT_EQ(s.GroupNamesJSON, "[{\"name\":\"Staff\",\"code\":\"XYZ789\"}]");
  const std::string d = mirror::ID("download", "https://d.example");
  const std::string r = mirror::ID("raw", "https://r.example");
  EXPECT_EQ(s.MirrorsJSON,
            "[{\"id\":\"" + d +
                "\",\"kind\":\"download\",\"name\":\"D\",\"url\":\"https://d.example\"},"
                "{\"id\":\"" +
                r + "\",\"kind\":\"raw\",\"name\":\"R\",\"url\":\"https://r.example\"}]");

  // Default mirrors chosen by the user stay while the list has them with their kind; one of the
  // wrong kind, or gone from the list, is cleared.
  auto patch = Call("meta", "PATCH", "/sources/" + std::to_string(id),
                    jsonx::Encode(js::object{{"name", "M"},
                                             {"url", peer_->URL(path)},
                                             {"defaultDownloadMirrorId", d},
                                             {"defaultRawMirrorId", r}}));
  ASSERT_EQ(patch.status, 200) << patch.body;
  ASSERT_EQ(Sync("meta", id).status, 200);
  EXPECT_EQ(store_->Source(id).DefaultDownloadMirrorID, d);
  EXPECT_EQ(store_->Source(id).DefaultRawMirrorID, r);
  ServeJSON(path,
            Catalogue({App("meta.a")},
                      R"("githubMirrors":[{"kind":"raw","name":"D","url":"https://d.example"}])"));
  ASSERT_EQ(Sync("meta", id).status, 200);
  EXPECT_EQ(store_->Source(id).DefaultDownloadMirrorID, "");
  EXPECT_EQ(store_->Source(id).DefaultRawMirrorID, "");
  ServeJSON(path, Catalogue({}));
  auto empty = Sync("meta", id);
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(store_->Source(id).MirrorsJSON, "");
  EXPECT_EQ(store_->Source(id).LastAppCount, 0);
  EXPECT_TRUE(store_->Apps(id).empty());
  EXPECT_EQ(empty.json.at("source").at("githubMirrors"), js::array{});
}

TEST_F(SyncAPI, RouteRefusals) {
  for (const std::string id : {"0", "-3", "abc"}) {
    testsupport::ExpectAPIError(Call("routes", "POST", "/sources/" + id + "/sync"), 400,
                                "INVALID_ID", "Invalid source id");
  }
  ServeJSON("/routes/index.json", Catalogue({App("routes.a")}));
  int64_t theirs = Source("someone-else", peer_->URL("/routes/index.json"));
  testsupport::ExpectAPIError(Sync("routes", theirs), 404, "SOURCE_SYNC_FAILED",
                              "Source not found");
  EXPECT_FALSE(store_->Source(theirs).LastSync);
  EXPECT_TRUE(Seen("/routes/index.json").empty());
  auto none = Call("nobody", "POST", "/sources/sync");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "{\"result\":{\"success\":0,\"failed\":0}}\n");
}

TEST_F(SyncAPI, SyncOfAllSources) {
  ServeJSON("/all/fails.json", Catalogue({App("all.f")}));
  Serve("/all/tagged.json", [](const PeerRequest& r, PeerResponse& w) {
    if (r.HasHeader("If-None-Match")) {
      w.status = 304;
      return;
    }
    w.SetHeader("ETag", "\"a\"");
    w.body = Catalogue({App("all.t")});
  });
  ServeJSON("/all/saves.json", Catalogue({App("all.s")}));
  int64_t fails = Source("all", peer_->URL("/all/fails.json"));
  int64_t tagged = Source("all", peer_->URL("/all/tagged.json"));
  int64_t saves = Source("all", peer_->URL("/all/saves.json"));
  ASSERT_EQ(Sync("all", tagged).status, 200);
  Serve("/all/fails.json", [](const PeerRequest&, PeerResponse& w) { w.status = 503; });
  ServeJSON("/all/saves.json", Catalogue({App("all.s1"), App("all.s2")}));

  auto a = Call("all", "POST", "/sources/sync");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "{\"result\":{\"success\":2,\"failed\":1}}\n");
  EXPECT_EQ(store_->Source(fails).LastErrorCode, "http");
  EXPECT_EQ(store_->Source(fails).LastError, "Source returned HTTP 503");
  EXPECT_EQ(store_->PackageIDs(tagged), (std::vector<std::string>{"all.t"}));
  EXPECT_EQ(store_->PackageIDs(saves), (std::vector<std::string>{"all.s1", "all.s2"}));
  EXPECT_EQ(Seen("/all/tagged.json").back().Header("If-None-Match"), "\"a\"");
}

// A source edited between its fetch and its save in a sync of all sources is not recorded from
// that fetch: the run syncs it once more as it then stands, and it counts as a success only when
// that outcome is recorded. Beside it, a steady source is saved every time.
TEST_F(SyncAPI, SyncOfAllSourcesSyncsAnEditedSourceOnceMore) {
  struct Case {
    std::string name;
    bool not_modified;  // synced once before, so that the held fetch asks with a tag: 304
    int moved_status;   // what the server the edit points at answers
    bool edit_again;    // edited once more while the second sync waits on that server
    std::string want;
    std::vector<std::string> want_apps;
  } cases[] = {
      {"catalogue", false, 200, false, "{\"result\":{\"success\":2,\"failed\":0}}\n", {"moved"}},
      {"not modified", true, 200, false, "{\"result\":{\"success\":2,\"failed\":0}}\n", {"moved"}},
      {"the second sync fails",
       false,
       503,
       false,
       "{\"result\":{\"success\":1,\"failed\":1}}\n",
       {}},
      {"edited again during the second sync",
       false,
       200,
       true,
       "{\"result\":{\"success\":1,\"failed\":1}}\n",
       {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user = "all-edited-" + std::to_string(++n);
    const std::string dir = "/" + user;
    const std::string first = dir + "/first.json", moved = dir + "/moved.json",
                      last = dir + "/last.json";
    std::future<APIAnswer> all;
    Hold first_fetch, second_fetch;  // let go before the run is waited for
    Serve(first, first_fetch.Around(
                     [](const PeerRequest& r, PeerResponse& w) {
                       w.SetHeader("ETag", "\"f\"");
                       if (Conditional(r)) {
                         w.status = 304;
                         return;
                       }
                       w.body = Catalogue({App("first")});
                     },
                     [tagged = c.not_modified](const PeerRequest& r) {
                       return !tagged || Conditional(r);
                     }));
    Serve(moved, second_fetch.Around(
                     [status = c.moved_status](const PeerRequest&, PeerResponse& w) {
                       w.status = status;
                       if (status == 200) w.body = Catalogue({App("moved")});
                     },
                     [again = c.edit_again](const PeerRequest&) { return again; }));
    ServeJSON(last, Catalogue({App("last")}));
    ServeJSON(dir + "/steady.json", Catalogue({App("steady")}));
    int64_t steady = Source(user, peer_->URL(dir + "/steady.json"));
    int64_t id = Source(user, peer_->URL(first));
    if (c.not_modified) {
      ASSERT_EQ(Sync(user, id).status, 200);
      ASSERT_EQ(store_->PackageIDs(id), std::vector<std::string>{"first"});
    }

    all = std::async(std::launch::async, [user] { return Call(user, "POST", "/sources/sync"); });
    ASSERT_TRUE(first_fetch.Arrived());
    MoveSource(user, id, peer_->URL(moved));
    first_fetch.Release();
    if (c.edit_again) {
      ASSERT_TRUE(second_fetch.Arrived());
      MoveSource(user, id, peer_->URL(last));
      second_fetch.Release();
    }
    APIAnswer a = all.get();
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, c.want);
    EXPECT_EQ(store_->PackageIDs(steady), std::vector<std::string>{"steady"});
    EXPECT_EQ(store_->PackageIDs(id), c.want_apps);
    // Synced once more, and once only.
    std::vector<PeerRequest> second = Seen(moved);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_TRUE(Seen(last).empty());
    ent::ClientSource s = store_->Source(id);
    if (c.moved_status != 200) {
      EXPECT_EQ(s.LastErrorCode, "http");
    } else if (c.edit_again) {
      EXPECT_FALSE(s.LastSync);
      EXPECT_FALSE(s.LastErrorCode);
    } else {
      for (const PeerRequest& r : second) EXPECT_FALSE(r.HasHeader("If-None-Match"));
      EXPECT_EQ(s.LastAppCount, 1);
    }
  }
}

TEST_F(SyncAPI, IconsLinkedAfterTheCommitOldLinksAndImagesDropped) {
  const std::string path = "/icons/index.json";
  Serve("/icons/b1.png", [](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Type", "image/png");
    w.body = synctest::PNG(0xb1);
  });
  Serve("/icons/b2.png", [](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Type", "image/png");
    w.body = synctest::PNG(0xb2);
  });
  auto icon = [](const std::string& url) { return "\"iconUrl\":\"" + url + "\""; };
  ServeJSON(path,
            Catalogue({App("ic.a", icon(synctest::PNGDataURL(0xa))), App("ic.b", icon("b1.png")),
                       App("ic.c", icon("https://elsewhere.example/c.png")), App("ic.d")}));
  int64_t id = Source("icons", peer_->URL(path));
  ASSERT_EQ(Sync("icons", id).status, 200);
  auto first = store_->Apps(id);
  ASSERT_EQ(first.size(), 4u);
  int64_t a_image = synctest::Store::ImageID(first[0]);
  int64_t b_image = synctest::Store::ImageID(first[1]);
  EXPECT_GT(a_image, 0);
  EXPECT_GT(b_image, 0);
  EXPECT_EQ(first[2].IconURL, "https://elsewhere.example/c.png");  // another host: kept remote
  EXPECT_EQ(first[3].IconURL, "");
  store_->ExpectImagesConsistent();

  // The next catalogue keeps a's icon, changes b's and drops c: a keeps its image, b's old image
  // goes with its last link, and only the new rows are linked.
  ServeJSON(path, Catalogue({App("ic.a", icon(synctest::PNGDataURL(0xa))),
                             App("ic.b", icon("b2.png")), App("ic.d")}));
  ASSERT_EQ(Sync("icons", id).status, 200);
  auto second = store_->Apps(id);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(synctest::Store::ImageID(second[0]), a_image);
  int64_t b2_image = synctest::Store::ImageID(second[1]);
  EXPECT_GT(b2_image, 0);
  EXPECT_NE(b2_image, b_image);
  EXPECT_FALSE(store_->db().ClientAsset().Get(store_->ctx, b_image));
  store_->ExpectImagesConsistent();
}

// Overlapping saves: two syncs of each of two sources at once, the sources sharing an image, the
// catalogue's icons changing every round. Whatever the interleaving, no row shows a deleted image
// and no link or image is left behind.
TEST_F(SyncAPI, OverlappingSavesKeepTheImageStoreWhole) {
  const std::string one = "/overlap/one.json", two = "/overlap/two.json";
  auto catalogue = [](int round) {
    std::vector<std::string> apps;
    for (int i = 0; i < 60; ++i) {
      // Half the icons change every round, the other half stay; all are shared by both sources.
      uint32_t seed = i % 2 ? 1000 + i : 2000 + 100 * round + i;
      apps.push_back(App("ov." + std::to_string(i), synctest::DataIcon(seed)));
    }
    return Catalogue(apps);
  };
  int64_t a = Source("overlap", peer_->URL(one));
  int64_t b = Source("overlap", peer_->URL(two));
  for (int round = 0; round < 4; ++round) {
    ServeJSON(one, catalogue(round));
    ServeJSON(two, catalogue(round));
    std::vector<APIAnswer> answers(4);
    std::vector<std::thread> syncs;
    for (int k = 0; k < 4; ++k) {
      syncs.emplace_back([&, k] { answers[k] = Sync("overlap", k % 2 ? a : b); });
    }
    for (auto& t : syncs) t.join();
    for (const auto& ans : answers) EXPECT_EQ(ans.status, 200) << ans.body;
    EXPECT_EQ(store_->Apps(a).size(), 60u);
    EXPECT_EQ(store_->Apps(b).size(), 60u);
    store_->ExpectImagesConsistent();
  }
}

}  // namespace
