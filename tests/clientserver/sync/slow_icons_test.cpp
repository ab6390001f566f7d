// One user's icons that do not answer hold up no other user: while a save waits on its icon
// fetches, other users' re-syncs, source deletes and first syncs, each with its own image
// clean-up or icon store, answer; and a save whose caller goes away lets go of the images it
// had chosen. In-process, so that the icon deadlines can be longer than any test: the held
// fetches end only when the test lets them go.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "clientserver/frame/config.hpp"
#include "clientserver/server.hpp"
#include "clientserver/sync/source_sync.hpp"
#include "ent/client.hpp"
#include "http/router.hpp"
#include "support/http_peer.hpp"
#include "support/response_recorder.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "tests/clientserver/sync/in_process.hpp"
#include "tests/clientserver/sync/sync_fixture.hpp"

namespace clientserver {
namespace {

using synctest::App;
using synctest::Catalogue;
using synctest::DataIcon;
using testsupport::PeerRequest;
using testsupport::PeerResponse;

// Icons of the peer that send their head and the first bytes at once and the rest only when the
// test lets them go.
class HeldIcons {
 public:
  void Serve(testsupport::HttpPeer& peer, const std::string& pattern) {
    peer.Handle("GET", pattern, [this](const PeerRequest& r, PeerResponse& w) {
      std::string png = synctest::PNG(static_cast<uint32_t>(std::hash<std::string>{}(r.path)));
      w.SetHeader("Content-Type", "image/png");
      w.Stream([this, png](testsupport::ChunkWriter& out) {
        if (!out.Write(png.substr(0, 8))) return;
        {
          std::unique_lock lock(mu_);
          ++held_;
          cv_.notify_all();
          cv_.wait_for(lock, testsupport::kWaitLimit, [&] { return released_; });
          ++ended_;
        }
        out.Write(png.substr(8));
      });
    });
  }
  // Waits until n fetches are held.
  bool WaitHeld(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, testsupport::kWaitLimit, [&] { return held_ >= n; });
  }
  // Whether every held fetch is held still.
  bool AllHeld() {
    std::lock_guard lock(mu_);
    return ended_ == 0;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int held_ = 0, ended_ = 0;
  bool released_ = false;
};

class SlowIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.Handle("GET", "/feeds/*", [this](const PeerRequest& r, PeerResponse& w) {
      std::lock_guard lock(mu_);
      w.body = feeds_[r.path];
    });
    held_.Serve(peer_, "/slow/icons/*");
    peer_.Start();

    Config cfg;
    cfg.DBDSN = dir_.Path("client.db");
    cfg.DBMaxOpenConns = 1;
    cfg.DBMaxIdleConns = 1;
    cfg.SessionSecret = "in-process test";
    // Held icon fetches end when the test lets them go, not by a deadline.
    cfg.IconBatchTimeout = 2 * testsupport::kWaitLimit;
    cfg.IconFetchTimeout = 2 * testsupport::kWaitLimit;
    auto s = Server::New(cfg);
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    httpclient::ClientOptions patient;
    patient.timeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(2 * testsupport::kWaitLimit);
    server_->httpClient.emplace(patient);
    store_ = std::make_unique<synctest::Store>(dir_.Path("client.db"));
  }
  void TearDown() override {
    held_.Release();
    if (server_) (void)server_->CloseContext(base::Context::Background());
  }

  void Serve(const std::string& path, std::string body) {
    std::lock_guard lock(mu_);
    feeds_[path] = std::move(body);
  }
  int64_t AddSource(const std::string& user, const std::string& url) {
    return synctest::AddSourceRow(*server_, user, url);
  }
  testsupport::ResponseRecorder Call(const std::string& user, const std::string& method,
                                     const std::string& path) {
    return synctest::CallRoute(*server_, user, method, path);
  }
  testsupport::ResponseRecorder Sync(const std::string& user, int64_t id) {
    return Call(user, "POST", "/sources/" + std::to_string(id) + "/sync");
  }
  std::vector<int64_t> Images(int64_t source) {
    std::vector<int64_t> out;
    for (const auto& row : store_->Apps(source)) out.push_back(synctest::Store::ImageID(row));
    return out;
  }
  bool ImageExists(int64_t id) {
    return store_->db().ClientAsset().Get(store_->ctx, id).has_value();
  }

  testsupport::TempDir dir_;
  HeldIcons held_;
  std::mutex mu_;
  std::map<std::string, std::string> feeds_;
  testsupport::HttpPeer peer_;  // stopped before what its handlers use goes
  std::shared_ptr<Server> server_;
  std::unique_ptr<synctest::Store> store_;
};

// The slow user's catalogue has more icons on its own host than there are icon workers, none of
// which answers until the test lets them go; they are let go only once the other users have
// their answers. Had any of those waited for the slow save, it would have answered only after
// the release, and its answer would have found a held fetch ended.
TEST_F(SlowIcons, OtherUsersAnswerWhileOneUsersIconsAreHeld) {
  std::vector<std::string> slow_apps;
  for (int i = 0; i < 12; ++i) {
    slow_apps.push_back(App("slow." + std::to_string(i),
                            "\"iconUrl\":\"../slow/icons/" + std::to_string(i) + ".png\""));
  }
  Serve("/feeds/slow.json", Catalogue(slow_apps));
  Serve("/feeds/resync.json", Catalogue({App("r.1", DataIcon(1)), App("r.2", DataIcon(2))}));
  Serve("/feeds/deleted.json", Catalogue({App("d.1", DataIcon(4))}));
  Serve("/feeds/first.json", Catalogue({App("f.1", DataIcon(5))}));
  int64_t slow = AddSource("slow", peer_.URL("/feeds/slow.json"));
  int64_t resync = AddSource("resync", peer_.URL("/feeds/resync.json"));
  int64_t deleted = AddSource("deleter", peer_.URL("/feeds/deleted.json"));
  int64_t first = AddSource("newcomer", peer_.URL("/feeds/first.json"));
  ASSERT_EQ(Sync("resync", resync).Status(), 200);
  ASSERT_EQ(Sync("deleter", deleted).Status(), 200);
  const int64_t replaced = Images(resync)[1];
  const int64_t of_deleted = Images(deleted)[0];

  std::optional<testsupport::ResponseRecorder> slow_answer;
  std::jthread slow_sync([&] { slow_answer = Sync("slow", slow); });
  ASSERT_TRUE(held_.WaitHeld(8));  // every icon worker waits on a fetch

  // The re-sync replaces image 2 by image 3: its clean-up deletes an image.
  Serve("/feeds/resync.json", Catalogue({App("r.1", DataIcon(1)), App("r.2", DataIcon(3))}));
  struct Other {
    std::string name;
    std::function<testsupport::ResponseRecorder()> call;
    std::optional<testsupport::ResponseRecorder> answer;
    bool while_held = false;
  };
  Other others[] = {
      {"re-sync", [&] { return Sync("resync", resync); }, std::nullopt},
      {"source delete",
       [&] { return Call("deleter", "DELETE", "/sources/" + std::to_string(deleted)); },
       std::nullopt},
      {"first sync", [&] { return Sync("newcomer", first); }, std::nullopt},
  };
  std::mutex mu;
  std::condition_variable cv;
  int answered = 0;
  {
    std::vector<std::jthread> calls;
    for (Other& o : others) {
      calls.emplace_back([&] {
        auto w = o.call();
        bool held = held_.AllHeld();
        std::lock_guard lock(mu);
        o.answer = std::move(w);
        o.while_held = held;
        ++answered;
        cv.notify_all();
      });
    }
    std::unique_lock lock(mu);
    cv.wait_for(lock, testsupport::kWaitLimit, [&] { return answered == 3; });
    lock.unlock();
    held_.Release();
  }
  slow_sync.join();

  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    EXPECT_TRUE(o.while_held) << "answered only after the held icons were let go";
    ASSERT_TRUE(o.answer);
    EXPECT_EQ(o.answer->Status(), 200) << o.answer->body();
  }
  EXPECT_EQ(others[1].answer->body(), "{\"ok\":true}\n");
  ASSERT_TRUE(slow_answer);
  EXPECT_EQ(slow_answer->Status(), 200) << slow_answer->body();

  // Each did all of its work: the replaced and the deleted source's images are gone, the new
  // ones stored and linked, and the slow save stored every icon once let go.
  EXPECT_FALSE(ImageExists(replaced));
  EXPECT_FALSE(ImageExists(of_deleted));
  EXPECT_EQ(store_->PackageIDs(deleted), std::vector<std::string>{});
  std::vector<int64_t> resynced = Images(resync);
  ASSERT_EQ(resynced.size(), 2u);
  EXPECT_NE(resynced[1], replaced);
  ASSERT_EQ(Images(first).size(), 1u);
  EXPECT_GT(Images(first)[0], 0);
  for (int64_t image : Images(slow)) EXPECT_GT(image, 0);
  store_->ExpectImagesConsistent();
}

// A save waits on a held icon with an image of its old rows kept (pinned), and its caller goes
// away: once the sync has returned, nothing holds that image any more, so when the source's
// rows go, their clean-up deletes it.
TEST_F(SlowIcons, ASaveWhoseCallerLeavesLetsGoOfItsImages) {
  Serve("/feeds/leaves.json", Catalogue({App("l.1", DataIcon(7))}));
  int64_t id = AddSource("leaver", peer_.URL("/feeds/leaves.json"));
  base::Context bg = base::Context::Background();
  ASSERT_TRUE(syncSource(*server_, bg, id, "leaver"));
  const int64_t kept = Images(id)[0];
  ASSERT_GT(kept, 0);

  Serve("/feeds/leaves.json",
        Catalogue({App("l.1", DataIcon(7)), App("l.2", "\"iconUrl\":\"../slow/icons/l.png\"")}));
  auto [ctx, leave] = bg.WithCancel();
  base::Result<SourceDTO> left = base::Fail(base::ErrorKind::Unknown, "not run");
  std::jthread sync([&, ctx = ctx] { left = syncSource(*server_, ctx, id, "leaver"); });
  ASSERT_TRUE(held_.WaitHeld(1));
  leave();
  sync.join();
  ASSERT_FALSE(left);
  EXPECT_TRUE(left.error().Is(base::ErrorKind::Canceled)) << left.error().message();
  EXPECT_EQ(store_->PackageIDs(id), std::vector<std::string>{"l.1"});  // the old catalogue

  auto w = Call("leaver", "DELETE", "/sources/" + std::to_string(id));
  ASSERT_EQ(w.Status(), 200) << w.body();
  EXPECT_FALSE(ImageExists(kept));
  store_->ExpectImagesConsistent();
}

}  // namespace
}  // namespace clientserver
