// Streamed answers run in a lane of their own: open streams never take the threads of ordinary
// requests, and a full lane answers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "http/server.hpp"
#include "support/wait_until.hpp"
#include "test_client.hpp"

namespace {

using namespace std::chrono_literals;
using httptest::Client;
using httptest::Gate;
using httptest::TestServer;

TEST(StreamLaneTest, FullLaneAnswers503AndOrdinaryRequestsStillAnswer) {
  constexpr int kLane = 3;
  Gate gate;
  auto stream = [&](http::ResponseWriter& w, http::Request&) {
    w.Header().Set("Content-Type", "text/event-stream");
    w.Write(": open\n\n");
    if (!w.Flush()) return;
    gate.Wait();
  };
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /events", stream, {.streaming = true});
  r->Handle("GET /json-events", stream, {.streaming = true, .lane_full = httptest::AnswerBusyJSON});
  r->Handle("GET /settings", [](http::ResponseWriter& w, http::Request&) { w.Write("ok"); });
  http::ServerOptions opts;
  opts.max_workers = 1;  // one ordinary thread: a stream on it would hold up every request
  opts.max_streams = kLane;
  TestServer srv(r, opts);

  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < kLane; ++i) {
    open.push_back(std::make_unique<Client>(srv.port()));
    open.back()->Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_NE(open.back()->ReadUntil(": open").find(": open"), std::string::npos);
  }

  // The lane is full of open streams; ordinary requests are answered meanwhile.
  for (int i = 0; i < 3; ++i) {
    Client api(srv.port());
    auto resp = api.Request("GET", "/settings");
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->body, "ok");
  }
  // One more stream: refused at once, with the default answer or the route's own.
  Client extra(srv.port());
  auto refused = extra.Request("GET", "/events");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "503 too many open streams\n");
  EXPECT_TRUE(refused->keep_alive);
  auto json = extra.Request("GET", "/json-events");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 503);
  EXPECT_EQ(json->Header("Content-Type"), "application/json");
  EXPECT_EQ(json->body, "{\"error\":\"busy\"}\n");

  // Streams that end give their place back, once the server has finished each of them (which
  // may come just after the client has read the last chunk).
  gate.Open();
  for (auto& c : open) EXPECT_NE(c->ReadUntil("0\r\n\r\n").find("0\r\n\r\n"), std::string::npos);
  std::string head;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    Client later(srv.port());
    later.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    head = later.ReadUntil("\r\n\r\n");
    return head.starts_with("HTTP/1.1 200 OK");
  })) << head;
}

// A streaming route waiting for its first bytes (a relay whose source has sent nothing yet) is
// ended by the shutdown too, so the shutdown need not run into its deadline.
TEST(StreamLaneTest, ShutdownEndsAStreamBeforeItsFirstFlush) {
  Gate started;
  std::promise<bool> cancelled;
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /events",
            [&](http::ResponseWriter&, http::Request& req) {
              started.Open();
              cancelled.set_value(req.ctx.WaitFor(20s));
            },
            {.streaming = true});
  TestServer srv(r);
  Client c(srv.port());
  c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(started.Wait());

  auto [ctx, cancel] = base::Context::Background().WithTimeout(10s);
  auto st = srv.server().Shutdown(ctx);
  cancel();
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_TRUE(cancelled.get_future().get());
}

}  // namespace
