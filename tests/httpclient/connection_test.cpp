// Connection reuse and concurrent use.
#include <gtest/gtest.h>

#include <thread>

#include "test_util.hpp"

namespace httpclient::testing {
namespace {

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.Handle("*", "/echo",
                 [](const PeerRequest& r, PeerResponse& w) { w.body = r.query + ":" + r.body; });
    peer_.Start();
  }

  std::string Echo(const Client& client, const std::string& q, const std::string& body = "") {
    auto got =
        client.Fetch(Bg(), Req(peer_.URL("/echo?" + q), body.empty() ? "GET" : "POST", body), 1000);
    return got ? got->body : "error: " + got.error().message();
  }

  HttpPeer peer_;
};

TEST_F(ConnectionTest, SequentialRequestsReuseOneConnection) {
  Client client;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Echo(client, std::to_string(i)), std::to_string(i) + ":");
  EXPECT_EQ(Echo(client, "p", "body"), "p:body");
  // A copy shares the transport, and other threads take the same idle connection.
  Client copy = noRedirectClient(client);
  std::thread([&] { EXPECT_EQ(Echo(copy, "t"), "t:"); }).join();
  EXPECT_EQ(peer_.ConnectionCount(), 1);
  EXPECT_EQ(peer_.RequestCount(), 7u);
}

TEST_F(ConnectionTest, ClientsOnOtherTransportsDoNotShareConnections) {
  auto clients = newHTTPClients();
  Echo(clients.httpClient, "a");
  Echo(clients.streamClient, "b");
  Echo(clients.httpClient, "c");
  EXPECT_EQ(peer_.ConnectionCount(), 2);
}

TEST_F(ConnectionTest, AnAbandonedBodyDoesNotSpoilTheNextRequest) {
  peer_.Handle("GET", "/big",
               [](const PeerRequest&, PeerResponse& w) { w.body = std::string(1 << 20, 'b'); });
  Client client;
  auto got = client.Fetch(Bg(), Req(peer_.URL("/big")), 10);
  ASSERT_FALSE(got);
  EXPECT_EQ(Echo(client, "after"), "after:");
}

TEST_F(ConnectionTest, ConcurrentUseFromSeveralThreads) {
  Client client;
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string q = std::to_string(t) + "-" + std::to_string(i);
        if (Echo(client, q, i % 2 ? "b" + q : "") != q + ":" + (i % 2 ? "b" + q : "")) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_EQ(peer_.RequestCount(), static_cast<size_t>(kThreads * kEach));
  EXPECT_LE(peer_.ConnectionCount(), 2 * kThreads);  // kept and reused, not one per request
}

}  // namespace
}  // namespace httpclient::testing
