// One user flooding the built service with syncs of a source that holds its answer: the syncs
// share one fetch, the user's requests beyond its share of the workers are refused with a JSON
// 503, and another user's requests are answered while the source still holds. Once the source
// answers, every sync the user was not refused answers the outcome.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/test_client.hpp"
#include "http/worker_pool.hpp"
#include "support/api_suite.hpp"
#include "support/http_peer.hpp"
#include "support/service.hpp"
#include "support/wait_until.hpp"
#include "tests/clientserver/sync/sync_fixture.hpp"

namespace {

using testsupport::PeerRequest;
using testsupport::PeerResponse;
namespace js = boost::json;

// One request on a connection of its own, sent at once; its answer is read as it arrives.
class FloodRequest {
 public:
  FloodRequest(uint16_t port, const std::string& raw) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sent_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    for (size_t off = 0; sent_ && off < raw.size();) {
      ssize_t n = ::send(fd_, raw.data() + off, raw.size() - off, MSG_NOSIGNAL);
      sent_ = n > 0;
      off += n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (sent_) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~FloodRequest() {
    if (fd_ >= 0) ::close(fd_);
  }
  FloodRequest(const FloodRequest&) = delete;
  FloodRequest& operator=(const FloodRequest&) = delete;

  bool Sent() const { return sent_; }
  int fd() const { return fd_; }
  bool Answered() const { return status_ != 0; }
  int Status() const { return status_; }
  const std::string& Body() const { return body_; }
  // Reads what has arrived; a connection that ends before its answer is complete is an answer
  // of status -1.
  void ReadAvailable() {
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) in_.append(buf, static_cast<size_t>(n));
    Parse();
    bool more_to_come = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (!Answered() && !more_to_come) status_ = -1;
  }

 private:
  void Parse() {
    size_t head_end = in_.find("\r\n\r\n");
    if (head_end == std::string::npos) return;
    std::string head = base::ToLowerASCII(in_.substr(0, head_end));
    size_t cl = head.find("\r\ncontent-length:");
    if (cl == std::string::npos) return;
    size_t length = std::stoul(head.substr(cl + 17));
    if (in_.size() < head_end + 4 + length) return;
    status_ = std::stoi(in_.substr(9, 3));
    body_ = in_.substr(head_end + 4, length);
  }

  int fd_ = -1;
  bool sent_ = false;
  std::string in_;
  int status_ = 0;
  std::string body_;
};

// Reads the answers as they come until `count` of them have arrived (false when the wait limit
// passes first).
bool CollectAnswers(std::vector<std::unique_ptr<FloodRequest>>& flood, size_t count) {
  auto until = std::chrono::steady_clock::now() + testsupport::kWaitLimit;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<FloodRequest*> open;
    for (auto& f : flood) {
      if (f->Answered()) continue;
      fds.push_back({f->fd(), POLLIN, 0});
      open.push_back(f.get());
    }
    if (flood.size() - open.size() >= count) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    if (::poll(fds.data(), fds.size(), 100) < 0) return false;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) open[i]->ReadAvailable();
    }
  }
}

TEST(SyncFlood, OneUsersFloodSharesOneFetchAndLeavesTheOthersServed) {
  constexpr int kSyncs = 300, kSyncAlls = 4;
  const http::WorkerShare share{};  // the service's share of the workers per user
  const size_t kAdmitted = share.running + share.waiting;

  std::mutex mu;
  std::condition_variable cv;
  int fetches = 0;
  bool released = false;
  testsupport::HttpPeer peer;
  peer.Handle("GET", "/held.json", [&](const PeerRequest&, PeerResponse& w) {
    std::unique_lock lock(mu);
    ++fetches;
    cv.notify_all();
    cv.wait_for(lock, testsupport::kWaitLimit, [&] { return released; });
    w.SetHeader("Content-Type", "application/json");
    w.body = synctest::Catalogue({synctest::App("flood.app")});
  });
  peer.Handle("GET", "/quick.json", [](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Type", "application/json");
    w.body = synctest::Catalogue({synctest::App("bob.app")});
  });
  peer.Start();
  // Whatever the test's end, the held answers go before the peer does.
  struct Release {
    std::mutex& mu;
    std::condition_variable& cv;
    bool& released;
    ~Release() {
      std::lock_guard lock(mu);
      released = true;
      cv.notify_all();
    }
  } release_at_end{mu, cv, released};
  testsupport::Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  auto source = [&](const std::string& user, const std::string& path) -> int64_t {
    auto a = testsupport::CallAPI(svc, user, "POST", "/sources",
                                  "{\"name\":\"" + path + "\",\"url\":\"" + peer.URL(path) + "\"}");
    EXPECT_EQ(a.status, 201) << a.body;
    return a.json.is_object() ? a.json.at("source").at("id").as_int64() : 0;
  };
  int64_t held = source("alice", "/held.json");
  int64_t bobs = source("bob", "/quick.json");
  ASSERT_GT(held, 0);
  ASSERT_GT(bobs, 0);

  uint16_t port = static_cast<uint16_t>(std::stoi(svc.Addr().substr(svc.Addr().rfind(':') + 1)));
  auto post = [](const std::string& path) {
    return "POST /api/client/v1" + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nx-vq-user-id: alice\r\nContent-Length: 0\r\n\r\n";
  };
  std::vector<std::unique_ptr<FloodRequest>> flood;
  for (int i = 0; i < kSyncs + kSyncAlls; ++i) {
    // A few syncs of all sources among the first syncs of the one source.
    bool all = i < 2 * kSyncAlls && i % 2 == 1;
    flood.push_back(std::make_unique<FloodRequest>(
        port, post(all ? "/sources/sync" : "/sources/" + std::to_string(held) + "/sync")));
    ASSERT_TRUE(flood.back()->Sent()) << i;
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, testsupport::kWaitLimit, [&] { return fetches > 0; }));
  }
  // While the source holds, nothing of the flood can end but by refusal: every request beyond
  // the user's running and waiting places has been refused once this many answers are in.
  ASSERT_TRUE(CollectAnswers(flood, flood.size() - kAdmitted));
  for (auto& f : flood) {
    if (!f->Answered()) continue;
    EXPECT_EQ(f->Status(), 503) << f->Body();
    EXPECT_EQ(f->Body(),
              "{\"error\":{\"code\":\"TOO_MANY_REQUESTS\",\"message\":\"Too many requests of "
              "this user are in progress\"}}\n");
  }

  // Another user is served meanwhile, a quick request and a sync alike, within a generous
  // bound; the source still holds its one fetch.
  httptest::Client bob(port, std::chrono::seconds(60));
  auto settings = bob.Request("GET", "/api/client/v1/settings", "x-vq-user-id: bob\r\n");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->status, 200) << settings->body;
  auto synced = bob.Request("POST", "/api/client/v1/sources/" + std::to_string(bobs) + "/sync",
                            "x-vq-user-id: bob\r\nContent-Length: 0\r\n");
  ASSERT_TRUE(synced);
  EXPECT_EQ(synced->status, 200) << synced->body;
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(fetches, 1);
    released = true;
  }
  cv.notify_all();

  // Every admitted request answers its sync's outcome: the source saved with its one app.
  ASSERT_TRUE(CollectAnswers(flood, flood.size()));
  size_t outcomes = 0;
  for (auto& f : flood) {
    if (f->Status() == 503) continue;
    ++outcomes;
    ASSERT_EQ(f->Status(), 200) << f->Body();
    js::value v = js::parse(f->Body());
    if (v.as_object().contains("result")) {
      EXPECT_EQ(f->Body(), "{\"result\":{\"success\":1,\"failed\":0}}\n");
    } else {
      const js::object& s = v.at("source").as_object();
      EXPECT_EQ(s.at("id").as_int64(), held);
      EXPECT_EQ(s.at("lastAppCount").as_int64(), 1);
      EXPECT_FALSE(s.contains("lastError"));
    }
  }
  EXPECT_EQ(outcomes, kAdmitted);
}

}  // namespace
