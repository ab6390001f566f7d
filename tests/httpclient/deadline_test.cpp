// Deadlines and cancellation: the context's deadline, the client's overall limit, the response
// header timeout, and cancellation while waiting for the head or the body.
#include <gtest/gtest.h>

#include <thread>

#include "support/wait_until.hpp"
#include "test_util.hpp"

namespace httpclient::testing {
namespace {

// Checks which limit ends a request that takes too long, and with what error. The peer offers one
// answer whose head is late and one whose body never finishes, and each test arranges that a
// single limit or a cancel comes first. Expired limits share the kind DeadlineExceeded and differ
// in their message, while a cancel gives Canceled. The fixture starts the peer before each test,
// and some tests add handlers to it while it runs. The Clients tests at the end need no fixture:
// they check the configured limits and the errors for a peer that cannot be reached.
class DeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Head after a long wait.
    peer_.Handle("GET", "/slow-head", [](const PeerRequest&, PeerResponse& w) {
      // Longer than the 10 s default header timeout, so a client limit or a cancel always comes
      // before this answer.
      w.delay = 20s;
      w.body = "late";
    });
    // Head at once, then a body that trickles for a long time.
    peer_.Handle("GET", "/slow-body", [](const PeerRequest&, PeerResponse& w) {
      w.Stream([](testsupport::ChunkWriter& out) {
        // Runs until a write or a sleep returns false; there is no other way out of the loop.
        while (out.Write("x") && out.Sleep(50ms)) {
        }
      });
    });
    peer_.Start();
  }

  HttpPeer peer_;
};

TEST_F(DeadlineTest, ContextDeadlineEndsTheWaitForTheHead) {
  ClientOptions o;  // header timeout of 10 s: only the context can end this quickly
  Client client(o);
  auto [ctx, cancel] = Bg().WithTimeout(300ms);
  base::Result<Response> got;
  got = client.Send(ctx, Req(peer_.URL("/slow-head")));
  // Called only after Send has returned, so it cannot be what ended the request.
  cancel();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::DeadlineExceeded)) << got.error().message();
  EXPECT_NE(got.error().message().find("context deadline exceeded"), std::string::npos);
}

TEST_F(DeadlineTest, OverallLimitCoversReadingTheBody) {
  ClientOptions o;
  // The head arrives at once, so these 400 ms run out during the body. At one byte every 50 ms
  // only about eight bytes have come by then, far from the size limit of 1 << 20, which therefore
  // cannot be the cause.
  o.timeout = 400ms;
  Client client(o);
  base::Result<FetchedResponse> got;
  got = client.Fetch(Bg(), Req(peer_.URL("/slow-body")), 1 << 20);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::DeadlineExceeded)) << got.error().message();
  // The same kind as an expired context, but with its own message, so a log shows which of the two
  // limits was hit.
  EXPECT_NE(got.error().message().find("client timeout exceeded"), std::string::npos);
}

TEST_F(DeadlineTest, ResponseHeaderTimeout) {
  Client client(QuickOptions());  // 300 ms for the head, no overall limit
  base::Result<Response> got;
  got = client.Send(Bg(), Req(peer_.URL("/slow-head")));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::DeadlineExceeded));
  EXPECT_EQ(got.error().message(),
            "GET \"" + peer_.URL("/slow-head") + "\": timeout awaiting response headers");

  // The timer starts once the request is sent, so it applies to POST bodies too.
  peer_.Handle("POST", "/slow-post", [](const PeerRequest&, PeerResponse& w) { w.delay = 20s; });
  got = client.Send(Bg(), Req(peer_.URL("/slow-post"), "POST", std::string(100000, 'b')));
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find("timeout awaiting response headers"), std::string::npos);
}

// Returning false from the data callback is the normal way to stop: Stream then reports success
// and does not call it again, hence exactly 20 pieces. At 50 ms each they take about a second,
// against a header timeout of 300 ms.
TEST_F(DeadlineTest, HeaderTimeoutDoesNotLimitTheBody) {
  // A stream outlives the header timeout many times over.
  Client client(QuickOptions());
  size_t pieces = 0;
  auto st = client.Stream(
      Bg(), Req(peer_.URL("/slow-body")), [](int status, const Headers&) { return status == 200; },
      [&](std::string_view) { return ++pieces < 20; });  // about a second
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(pieces, 20u);
}

TEST_F(DeadlineTest, CancellationWhileWaitingForTheHead) {
  Client client;
  auto [ctx, cancel] = Bg().WithCancel();
  // Cancels once the peer has the request, so the client is waiting for the head.
  std::thread canceller([this, cancel = cancel] {
    // EXPECT and not ASSERT, because a failed ASSERT would leave the lambda before cancel() and
    // the client would go on waiting for the head.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return peer_.RequestCount() >= 1; }));
    cancel();
  });
  base::Result<Response> got;
  got = client.Send(ctx, Req(peer_.URL("/slow-head")));
  // Joined before the first ASSERT, since returning from the test with a joinable thread would
  // terminate the process.
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::Canceled)) << got.error().message();
}

TEST_F(DeadlineTest, CancellationWhileStreaming) {
  peer_.Handle("GET", "/hold", [](const PeerRequest&, PeerResponse& w) {
    w.Stream([](testsupport::ChunkWriter& out) {
      // One piece and then silence. The data callback starts a thread for each piece it gets, and
      // assigning over a thread that is still joinable would terminate the process.
      out.Write("first");
      out.HoldOpen();
    });
  });
  Client client;
  auto [ctx, cancel] = Bg().WithCancel();
  std::thread canceller;
  auto st = client.Stream(
      ctx, Req(peer_.URL("/hold")), [](int, const Headers&) { return true; },
      [&, cancel = cancel](std::string_view) {
        // The cancel comes from another thread and after a pause, so that the callback can return
        // first and the client is back to waiting for data. The thread outlives the callback's
        // call, so it takes cancel by value.
        canceller = std::thread([cancel] {
          std::this_thread::sleep_for(100ms);
          cancel();
        });
        return true;
      });
  canceller.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrorKind::Canceled)) << st.error().message();
}

// The context is checked before anything goes out: the peer must have recorded no request, not
// merely an unanswered one.
TEST_F(DeadlineTest, AlreadyEndedContextSendsNothing) {
  Client client;
  auto [ctx, cancel] = Bg().WithCancel();
  cancel();
  auto got = client.Send(ctx, Req(peer_.URL("/slow-head")));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::Canceled));
  EXPECT_EQ(peer_.RequestCount(), 0u);
}

TEST(Clients, ServiceClientsHaveTheirLimits) {
  auto clients = newHTTPClients();
  ASSERT_TRUE(clients.httpClient.options().timeout);
  EXPECT_EQ(*clients.httpClient.options().timeout, 30s);
  // The overall limit also covers reading the body, so a client meant for long streams must have
  // none. Its header timeout still applies, as the loop below checks.
  EXPECT_FALSE(clients.streamClient.options().timeout);
  // Separate transports keep separate connections.
  EXPECT_NE(clients.httpClient.transport(), clients.streamClient.transport());
  for (const Client* c : {&clients.httpClient, &clients.streamClient}) {
    const TransportOptions& t = c->transport()->options();
    EXPECT_EQ(t.dial_timeout, 5s);
    EXPECT_EQ(t.response_header_timeout, 10s);
    EXPECT_EQ(t.keep_alive, 30s);
    EXPECT_EQ(t.expect_continue_timeout, 1s);
    EXPECT_EQ(t.max_idle_conns, 100);
    EXPECT_EQ(t.max_idle_conns_per_host, 10);
    EXPECT_EQ(t.idle_conn_timeout, 90s);
    EXPECT_TRUE(c->options().follow_redirects);
  }
  // The result is a changed copy: it keeps the 30 s limit and the same transport, and the client
  // it was made from still follows redirects.
  Client plain = noRedirectClient(clients.httpClient);
  EXPECT_FALSE(plain.options().follow_redirects);
  EXPECT_EQ(plain.transport(), clients.httpClient.transport());
  EXPECT_EQ(*plain.options().timeout, 30s);
  EXPECT_TRUE(clients.httpClient.options().follow_redirects);
}

TEST(Clients, UnreachablePeerIsANetworkError) {
  uint16_t port;
  {
    HttpPeer closed;  // bound, then closed: nothing listens there any more
    // The port is known without starting the peer, and it is released when the block ends.
    port = closed.Port();
  }
  Client client;
  auto got = client.Send(Bg(), Req("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::Network)) << got.error().message();

  // A URL the client cannot handle is the caller's mistake, so its kind differs from that of a
  // failed connection.
  auto bad = client.Send(Bg(), Req("ftp://127.0.0.1/x"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(base::ErrorKind::InvalidArgument));
  EXPECT_NE(bad.error().message().find("unsupported protocol scheme \"ftp\""), std::string::npos);
}

}  // namespace
}  // namespace httpclient::testing
