// Connection reuse and concurrent use.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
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

  // A GET, or a PUT with the body (idempotent, so it may take a kept connection).
  std::string Echo(const Client& client, const std::string& q, const std::string& body = "",
                   std::string method = "") {
    if (method.empty()) method = body.empty() ? "GET" : "PUT";
    auto got = client.Fetch(Bg(), Req(peer_.URL("/echo?" + q), method, body), 1000);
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
  // A POST never takes a kept connection (see Resends below); the next GET still does.
  EXPECT_EQ(Echo(client, "w", "body", "POST"), "w:body");
  EXPECT_EQ(peer_.ConnectionCount(), 2);
  EXPECT_EQ(Echo(client, "after"), "after:");
  EXPECT_EQ(peer_.ConnectionCount(), 2);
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

// A server that closes a kept connection after reading the next request, without answering (as
// one whose idle timer ends just as the request arrives): libcurl sends the request again on a
// new connection, which only idempotent methods may be. The others never take a kept connection,
// so they are answered, and sent once.
TEST(Resends, ARequestThatIsNotIdempotentIsNeverSentTwice) {
  struct Case {
    std::string method, body;
    bool idempotent;
  } cases[] = {
      {"POST", R"({"body":"hi"})", false},
      {"POST", "", false},
      {"PATCH", "p", false},
      {"GET", "", true},
      {"DELETE", "", true},
      {"PUT", "p", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    HttpPeer peer;
    std::mutex mu;
    std::map<int, int> on_connection;
    peer.Handle("*", "/", [&](const PeerRequest& r, PeerResponse& w) {
      std::lock_guard lock(mu);
      w.drop = ++on_connection[r.connection] == 2;  // the second request of each connection
      w.body = "answered";
    });
    peer.Start();
    Client client;
    ASSERT_TRUE(client.Fetch(Bg(), Req(peer.URL("/")), 100));  // the connection to be reused

    auto got = client.Fetch(Bg(), Req(peer.URL("/"), c.method, c.body), 100);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->body, "answered");
    auto requests = peer.Requests();
    if (c.idempotent) {
      // Dropped on the kept connection, then sent again on a new one.
      ASSERT_EQ(requests.size(), 3u);
      EXPECT_EQ(requests[1].connection, 1);
      EXPECT_EQ(requests[1].method, c.method);
      EXPECT_EQ(requests[2].body, c.body);
    } else {
      // Sent once, on a connection of its own.
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].method, c.method);
      EXPECT_EQ(requests[1].body, c.body);
      EXPECT_NE(requests[1].connection, requests[0].connection);
    }
    // The client goes on with the next request.
    EXPECT_TRUE(client.Fetch(Bg(), Req(peer.URL("/")), 100));
  }
}

// A server that reads a request and closes the connection without answering: a request that is
// not idempotent fails (the server may have acted on it) and was sent once.
TEST(Resends, AWriteWhoseConnectionDiesFailsAndIsNotResent) {
  for (std::string method : {"POST", "PATCH"}) {
    SCOPED_TRACE(method);
    HttpPeer peer;
    peer.Handle("*", "/", [&](const PeerRequest& r, PeerResponse& w) {
      w.drop = r.method == method;
      w.body = "answered";
    });
    peer.Start();
    Client client;
    ASSERT_TRUE(client.Fetch(Bg(), Req(peer.URL("/")), 100));
    auto got = client.Fetch(Bg(), Req(peer.URL("/"), method, "once"), 100);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(base::ErrorKind::Network)) << got.error().message();
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, method);
    EXPECT_TRUE(client.Fetch(Bg(), Req(peer.URL("/")), 100));
  }
}

}  // namespace
}  // namespace httpclient::testing
