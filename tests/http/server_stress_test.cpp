// Many start, serve, stop cycles of a server with answers of every kind in flight. A stop that
// does not end fails here with its cycle number rather than at the test runner's timeout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "http/server.hpp"
#include "test_client.hpp"

namespace {

using namespace std::chrono_literals;
using httptest::Client;
using httptest::TestServer;

std::shared_ptr<http::Router> CycleRouter(const std::string& big) {
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /big", [&big](http::ResponseWriter& w, http::Request&) { w.Write(big); });
  r->Handle("GET /inline-flush",
            [](http::ResponseWriter& w, http::Request&) {
              auto st = w.Flush();
              w.Write(st ? "flushed" : "refused");
            },
            {.run_inline = true});
  // A stream that relays until its context ends, as an event stream does.
  r->Handle("GET /stream", [](http::ResponseWriter& w, http::Request& r) {
    w.Write("data: open\n\n");
    if (!w.Flush()) return;
    r.ctx.WaitFor(20s);
    w.Write("data: end\n\n");
  });
  r->Handle("GET /wait", [](http::ResponseWriter& w, http::Request& r) {
    r.ctx.WaitFor(20s);
    w.Write("x");
  });
  return r;
}

enum class StopBy { kShutdown, kClose, kDestructor };

void OneCycle(const std::string& big, StopBy stop) {
  // Well below the cycle's bound: an answer stuck in writing cannot make a cycle look hung.
  http::ServerOptions opts;
  opts.write_timeout = 5s;
  TestServer srv(CycleRouter(big), opts);
  Client keep(srv.port());
  auto resp = keep.Request("GET", "/big");
  ASSERT_TRUE(resp);
  ASSERT_EQ(resp->body.size(), big.size());
  auto fl = keep.Request("GET", "/inline-flush");
  ASSERT_TRUE(fl);
  EXPECT_EQ(fl->body, "refused");

  Client stream(srv.port());
  stream.Send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_NE(stream.ReadUntil("data: open").find("data: open"), std::string::npos);
  {
    Client gone(srv.port());  // sends a request and goes away while it runs
    gone.Send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // A large answer still being written when the stop comes.
  Client unread(srv.port());
  unread.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");

  switch (stop) {
    case StopBy::kShutdown: {
      auto [ctx, cancel] = base::Context::Background().WithTimeout(100ms);
      auto st = srv.server().Shutdown(ctx);
      cancel();
      if (!st) {
        ASSERT_TRUE(srv.server().Close());
      }
      break;
    }
    case StopBy::kClose:
      ASSERT_TRUE(srv.server().Close());
      break;
    case StopBy::kDestructor:
      break;  // ~TestServer and ~Server do it all
  }
}

TEST(ServerStress, StartServeStopCyclesAlwaysEnd) {
  constexpr int kCycles = 90;
  std::string big(1 << 20, 'q');
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    auto stop = static_cast<StopBy>(cycle % 3);
    auto done = std::async(std::launch::async, [&] { OneCycle(big, stop); });
    if (done.wait_for(60s) != std::future_status::ready) {
      std::fprintf(stderr, "cycle %d did not stop within 60 s\n", cycle);
      std::abort();  // the server threads are stuck; nothing can be cleaned up
    }
    done.get();
    if (testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
