// Routes that name a share of the workers: one name's requests take at most its running places,
// the next ones wait without holding a worker, and those beyond the waiting places are answered
// at once, with the default refusal or the route's own.
#include <gtest/gtest.h>

#include <atomic>

#include "http/server.hpp"
#include "support/wait_until.hpp"
#include "test_client.hpp"

namespace {

using httptest::Client;
using httptest::Gate;
using httptest::TestServer;
using testsupport::WaitUntil;

TEST(WorkerShareTest, OneNameWaitsForItsPlacesWhileOthersAreServed) {
  Gate gate;
  std::atomic<int> named{0}, entered{0};
  auto by_user = [&](const http::Request& r) {
    ++named;
    return std::string(r.headers.Get("x-user"));
  };
  auto slow = [&](http::ResponseWriter& w, http::Request& r) {
    ++entered;
    std::string user(r.headers.Get("x-user"));
    if (user == "a") gate.Wait();
    w.Write("done " + user);
  };
  auto r = std::make_shared<http::Router>();
  r->Handle("POST /slow", slow, {.share = by_user});
  r->Handle("POST /own", slow, {.share = by_user, .share_full = httptest::AnswerBusyJSON});
  http::ServerOptions opts;
  opts.io_threads = 1;   // requests are dispatched in the order the test sees them dispatched
  opts.max_workers = 2;  // a waiting request holding a worker would leave none for "b"
  opts.share = {.running = 1, .waiting = 1};
  TestServer srv(r, opts);
  auto send = [](Client& c, std::string_view path, std::string_view user) {
    return c.Send("POST " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nx-user: " +
                  std::string(user) + "\r\nContent-Length: 0\r\n\r\n");
  };

  Client running(srv.port()), waiting(srv.port()), refused(srv.port()), other(srv.port());
  ASSERT_TRUE(send(running, "/slow", "a"));
  ASSERT_TRUE(WaitUntil([&] { return entered.load() == 1; }));
  ASSERT_TRUE(send(waiting, "/slow", "a"));
  ASSERT_TRUE(WaitUntil([&] { return named.load() == 2; }));

  ASSERT_TRUE(send(refused, "/slow", "a"));
  auto plain = refused.Read();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 503);
  EXPECT_EQ(plain->body, "503 too many requests\n");
  EXPECT_TRUE(plain->keep_alive);
  ASSERT_TRUE(send(refused, "/own", "a"));
  auto own = refused.Read();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 503);
  EXPECT_EQ(own->Header("Content-Type"), "application/json");
  EXPECT_EQ(own->body, "{\"error\":\"busy\"}\n");

  ASSERT_TRUE(send(other, "/slow", "b"));
  auto b = other.Read();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->body, "done b");
  EXPECT_EQ(entered.load(), 2);  // the waiting request has not run

  gate.Open();
  for (Client* c : {&running, &waiting}) {
    auto a = c->Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->body, "done a");
  }
  EXPECT_EQ(entered.load(), 3);
}

}  // namespace
