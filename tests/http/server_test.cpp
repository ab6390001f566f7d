/*
 * Runs a real server in the test process and checks its behaviour over sockets: connection reuse,
 * body and header limits, timeouts, streaming, inline routes, shutdown and clients that leave.
 * Each test builds a router, often with OneRoute, starts it with TestServer and talks to it
 * through one or more Clients. Handlers run on server threads while the test thread drives the
 * client, so what they share goes through mutexes, atomics, promises or a Gate. The Gate also
 * fixes the order of events, holding a handler in place while the test checks what happens
 * meanwhile.
 */
#include "http/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "support/wait_until.hpp"
#include "test_client.hpp"

namespace {

using namespace std::chrono_literals;
using httptest::Client;
using httptest::Gate;
using httptest::TestServer;

// Builds a router holding a single pattern, ready to hand to TestServer; requests that do not
// match it get the router's built-in answers.
std::shared_ptr<http::Router> OneRoute(const std::string& pattern, http::Handler h,
                                       http::RouteOptions options = {}) {
  auto r = std::make_shared<http::Router>();
  r->Handle(pattern, std::move(h), options);
  return r;
}

TEST(ServerTest, KeepsConnectionsAliveAcrossRequests) {
  // Declared before the server, so that they are destroyed after it: the handler holds them by
  // reference and may run until the server has stopped. The later tests that capture by reference
  // keep the same order.
  std::mutex mu;
  std::set<std::string> peers;
  TestServer srv(OneRoute("GET /who", [&](http::ResponseWriter& w, http::Request& r) {
    {
      std::lock_guard lock(mu);
      peers.insert(r.remote_addr);
    }
    w.Header().Set("Content-Type", "text/plain");
    w.Write("hello " + r.QueryValue("n"));
  }));
  Client c(srv.port());
  for (int i = 0; i < 5; ++i) {
    auto resp = c.Request("GET", "/who?n=" + std::to_string(i));
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body, "hello " + std::to_string(i));
    EXPECT_TRUE(resp->keep_alive);
    // The handler sets no length; the server works it out from the buffered body once the handler
    // has returned.
    EXPECT_EQ(resp->Header("Content-Length"), std::to_string(resp->body.size()));
    EXPECT_TRUE(resp->Has("Date"));
  }
  EXPECT_EQ(peers.size(), 1u);  // all five came over one connection

  // "Connection: close" from the client ends the connection after the answer.
  auto last = c.Request("GET", "/who?n=x", "Connection: close\r\n");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Header("Connection"), "close");
  EXPECT_TRUE(c.WaitClosed());
}

// What the handler saw of the last request, copied out so that the test thread can check it after
// the answer has arrived.
struct BodySeen {
  size_t size = 0;
  bool too_large = false;
  int64_t declared = 0;
};

TEST(ServerTest, BodiesOverOneMebibyteAreCutAndFlagged) {
  std::mutex mu;
  BodySeen seen;
  TestServer srv(OneRoute("POST /upload", [&](http::ResponseWriter& w, http::Request& r) {
    std::lock_guard lock(mu);
    seen = {r.body.size(), r.body_too_large, r.content_length};
    w.Write("ok");
  }));

  {
    // Exactly the limit: complete, not flagged, connection kept.
    Client c(srv.port());
    auto resp = c.Request("POST", "/upload", "", std::string(http::kMaxBodyBytes, 'a'));
    ASSERT_TRUE(resp);
    // The lock is taken only after the answer was read. Holding it during the request would block
    // the handler, which needs the same mutex.
    std::lock_guard lock(mu);
    EXPECT_EQ(seen.size, http::kMaxBodyBytes);
    EXPECT_FALSE(seen.too_large);
    EXPECT_TRUE(resp->keep_alive);
  }
  {
    // Declared 2 MiB: the handler sees the first 1 MiB + 1 bytes, the connection closes.
    Client c(srv.port());
    auto resp = c.Request("POST", "/upload", "", std::string(2 << 20, 'b'));
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->Header("Connection"), "close");
    EXPECT_TRUE(c.WaitClosed());
    std::lock_guard lock(mu);
    // The cap is one byte above the limit. That extra byte is what tells a body of exactly the
    // limit, which is complete, from a longer one that was cut.
    EXPECT_EQ(seen.size, http::kBodyReadCap);
    EXPECT_TRUE(seen.too_large);
    // The declared length keeps the client's figure of 2097152, although only 1048577 bytes were
    // read.
    EXPECT_EQ(seen.declared, int64_t{2 << 20});
  }
  {
    // Chunked, no declared length: cut the same way.
    Client c(srv.port());
    std::string chunk(512 * 1024, 'c');
    std::string raw = "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // 80000 is hexadecimal for 524288, the size of one chunk, so four chunks make 2 MiB.
    for (int i = 0; i < 4; ++i) raw += "80000\r\n" + chunk + "\r\n";
    raw += "0\r\n\r\n";
    ASSERT_TRUE(c.Send(raw));
    auto resp = c.Read();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->Header("Connection"), "close");
    std::lock_guard lock(mu);
    EXPECT_EQ(seen.size, http::kBodyReadCap);
    EXPECT_TRUE(seen.too_large);
    // Here -1 means that no length was declared, which differs from a declared 0.
    EXPECT_EQ(seen.declared, -1);
  }
  // Without Content-Length and Transfer-Encoding a request has no body, as with a declared 0;
  // an empty chunked body has no declared length.
  for (auto [raw, declared] :
       {std::pair<std::string, int64_t>{
            "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 0},
        {"POST /upload HTTP/1.1\r\nHost: x\r\n\r\n", 0},
        {"POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", -1}}) {
    Client c(srv.port());
    ASSERT_TRUE(c.Send(raw));
    auto resp = c.Read();
    ASSERT_TRUE(resp);
    std::lock_guard lock(mu);
    EXPECT_EQ(seen.size, 0u);
    EXPECT_EQ(seen.declared, declared) << raw;
  }
}

TEST(ServerTest, HeaderBlockOverTheLimitIs431) {
  TestServer srv(OneRoute("GET /", [](http::ResponseWriter& w, http::Request&) { w.Write("x"); }));
  Client c(srv.port());
  std::string raw = "GET / HTTP/1.1\r\nHost: x\r\n";
  // Twenty fields of 60 KiB make about 1200 KiB, while the 512 KiB header further down is
  // accepted, so the limit lies between the two.
  for (int i = 0; i < 20; ++i)
    raw += "X-Filler-" + std::to_string(i) + ": " + std::string(60 * 1024, 'f') + "\r\n";
  raw += "\r\n";
  // The result is not checked: the server may refuse before it has taken the whole block, so a
  // failed send is no error here.
  c.Send(raw);
  auto resp = c.Read();
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 431);
  EXPECT_EQ(resp->body, "431 Request Header Fields Too Large");

  // A large header block under the limit is fine.
  Client ok(srv.port());
  auto fine = ok.Request("GET", "/", "X-Big: " + std::string(512 * 1024, 'g') + "\r\n");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
}

TEST(ServerTest, ReadHeaderTimeoutClosesASilentConnection) {
  http::ServerOptions opts;
  // Short, so that the test need not wait long for the server to give up on either client.
  opts.read_header_timeout = 300ms;
  TestServer srv(OneRoute("GET /", [](http::ResponseWriter& w, http::Request&) { w.Write("x"); }),
                 opts);
  Client silent(srv.port());
  EXPECT_TRUE(silent.WaitClosed());

  Client partial(srv.port());
  // The blank line that ends the head is missing. The timeout therefore has to cover the complete
  // head and must not be satisfied by the first bytes that arrive.
  partial.Send("GET / HTTP/1.1\r\nHost: x\r\n");  // never finished
  EXPECT_TRUE(partial.WaitClosed());
}

TEST(ServerTest, WriteTimeoutDoesNotCountTheHandlersOwnTime) {
  http::ServerOptions opts;
  opts.write_timeout = 1s;
  TestServer srv(OneRoute("POST /install",
                          [](http::ResponseWriter& w, http::Request&) {
                            // Twice the write timeout: if the clock started with the request
                            // instead of with the writing, the connection would be cut before this
                            // answer was sent.
                            std::this_thread::sleep_for(2s);
                            w.Write("installed");
                          }),
                 opts);
  Client c(srv.port());
  auto resp = c.Request("POST", "/install", "", "{}");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, "installed");
}

TEST(ServerTest, BlockedHandlersDoNotDelayOtherRequests) {
  constexpr int kSlow = 40;
  Gate gate;
  // Counts the handlers that have reached the gate; it is atomic because they run on many threads
  // at once.
  std::atomic<int> waiting{0};
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /slow", [&](http::ResponseWriter& w, http::Request&) {
    ++waiting;
    gate.Wait();
    w.Write("slow");
  });
  r->Handle("GET /fast", [](http::ResponseWriter& w, http::Request&) { w.Write("fast"); });
  http::ServerOptions opts;
  // With a single I/O thread, one blocking handler run there would stall every connection, so the
  // test passes only if handlers run on other threads.
  opts.io_threads = 1;
  TestServer srv(r, opts);

  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<Client>(srv.port()));
    slow.back()->Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // All of them run at once.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return waiting.load() == kSlow; })) << waiting.load();

  // Every slow handler is still blocked, and a fast request is answered meanwhile.
  Client fast(srv.port());
  auto resp = fast.Request("GET", "/fast");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->body, "fast");

  // Opened only after the fast answer is in, which is what shows that it did not wait for the slow
  // ones.
  gate.Open();
  for (auto& c : slow) {
    auto s = c->Read();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->body, "slow");
  }
}

TEST(ServerTest, FlushStreamsChunksAsTheyAreWritten) {
  Gate second;
  TestServer srv(OneRoute("GET /events", [&](http::ResponseWriter& w, http::Request&) {
    w.Header().Set("Content-Type", "text/event-stream");
    w.Write("data: one\n\n");
    // ASSERT_TRUE only returns from the handler here, not from the test, so a failed flush ends
    // the stream early and marks the test as failed.
    ASSERT_TRUE(w.Flush());
    EXPECT_TRUE(w.Flushed());
    second.Wait();
    w.Write("data: two\n\n");
    ASSERT_TRUE(w.Flush());
  }));
  Client c(srv.port());
  c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  // The first event arrives while the handler still waits.
  std::string first = c.ReadUntil("data: one\n\n\r\n");
  EXPECT_NE(first.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  EXPECT_NE(first.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_NE(first.find("Content-Type: text/event-stream\r\n"), std::string::npos);
  // The head goes out with the first flush, before the total size is known, so the answer is
  // chunked and carries no length.
  EXPECT_EQ(first.find("Content-Length"), std::string::npos);
  // The chunk size b is hexadecimal for 11: nine characters of "data: one" and two line feeds.
  EXPECT_NE(first.find("\r\n\r\nb\r\ndata: one\n\n\r\n"), std::string::npos);
  second.Open();
  std::string rest = c.ReadUntil("0\r\n\r\n");
  EXPECT_EQ(rest, "b\r\ndata: two\n\n\r\n0\r\n\r\n");
  // The connection stays usable after the stream.
  c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  // The handler waits at the gate again, and nobody opens it a second time: this relies on an
  // opened gate letting later waits pass.
  EXPECT_NE(c.ReadUntil("0\r\n\r\n").find("data: two"), std::string::npos);
}

TEST(ServerTest, ShutdownEndsStreamsAndSucceeds) {
  std::promise<bool> cancelled;
  TestServer srv(OneRoute("GET /events", [&](http::ResponseWriter& w, http::Request& r) {
    w.Write(": hello\n\n");
    ASSERT_TRUE(w.Flush());
    // Relay until the request context ends, as an event-stream relay does.
    cancelled.set_value(r.ctx.WaitFor(20s));
  }));
  Client c(srv.port());
  c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  // Reading the first bytes makes sure that the stream is active when the shutdown begins.
  ASSERT_NE(c.ReadUntil(": hello").find(": hello"), std::string::npos);

  // Shorter than the handler's 20 s wait. If Shutdown did not end the request context, this
  // deadline would pass first and the call would fail.
  auto [ctx, cancel] = base::Context::Background().WithTimeout(10s);
  auto st = srv.server().Shutdown(ctx);
  cancel();
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_TRUE(cancelled.get_future().get());
  // The stream ends with the final empty chunk, so the client sees a complete answer and not a cut
  // connection.
  EXPECT_NE(c.ReadUntil("0\r\n\r\n").find("0\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(c.WaitClosed());

  // Serving reports an ordinary stop as an error too; IsServerClosed is how a caller tells it from
  // a real failure.
  auto serve = srv.Join();
  ASSERT_FALSE(serve);
  EXPECT_TRUE(http::IsServerClosed(serve.error()));
  EXPECT_EQ(serve.error().message(), "http: Server closed");
}

TEST(ServerTest, ShutdownWaitsForActiveRequestsAndCloseCutsThem) {
  Gate gate;
  std::atomic<bool> started{false};
  TestServer srv(OneRoute("POST /slow", [&](http::ResponseWriter& w, http::Request&) {
    started = true;
    // Unlike the stream above, this handler does not watch its context, so a shutdown can only
    // wait for it.
    gate.Wait();
    w.Write("late");
  }));
  Client busy(srv.port());
  busy.Send("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  // Without this wait, Shutdown could find no request running and succeed at once.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return started.load(); }));

  auto [ctx, cancel] = base::Context::Background().WithTimeout(300ms);
  auto st = srv.server().Shutdown(ctx);
  cancel();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "context deadline exceeded");
  EXPECT_TRUE(st.error().Is(base::ErrorKind::DeadlineExceeded));

  // Close works after a Shutdown that ran out of time, and drops the connection while the handler
  // is still blocked.
  ASSERT_TRUE(srv.server().Close());
  EXPECT_TRUE(busy.WaitClosed());
  // Lets the handler return before the server is destroyed at the end of the scope; the destructor
  // would otherwise meet a handler that is still running.
  gate.Open();
}

TEST(ServerTest, ShutdownClosesIdleConnectionsAndSucceedsEvenWhenExpired) {
  TestServer srv(OneRoute("GET /", [](http::ResponseWriter& w, http::Request&) { w.Write("x"); }));
  Client c(srv.port());
  // A finished request on a kept connection leaves that connection idle, with nothing in progress
  // on the server.
  ASSERT_TRUE(c.Request("GET", "/"));
  auto [ctx, cancel] = base::Context::Background().WithTimeout(0s);
  EXPECT_TRUE(ctx.Done());
  auto st = srv.server().Shutdown(ctx);
  cancel();
  // An expired context fails a shutdown only when something is still active. Here closing the idle
  // connection is all there is to do, so the call succeeds.
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_TRUE(c.WaitClosed());
}

TEST(ServerTest, HeadAnswersCarryHeadersOnly) {
  TestServer srv(OneRoute("GET /doc", [](http::ResponseWriter& w, http::Request&) {
    w.Header().Set("Content-Type", "text/plain");
    w.Write("hello world");
  }));
  Client c(srv.port());
  // Both requests go out in one write. Stray body bytes from the HEAD answer would then sit
  // directly in front of the second status line, where the last check finds them.
  c.Send("HEAD /doc HTTP/1.1\r\nHost: x\r\n\r\nGET /doc HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string raw = c.ReadUntil("hello world");
  // One head without a body, then the GET answer: nothing in between.
  size_t first_end = raw.find("\r\n\r\n");
  ASSERT_NE(first_end, std::string::npos);
  // 11 is the length of "hello world".
  EXPECT_NE(raw.find("Content-Length: 11\r\n"), std::string::npos);
  EXPECT_TRUE(raw.substr(first_end + 4).starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST(ServerTest, HandlerExceptionIsAnswered500AndServingGoesOn) {
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /boom", [](http::ResponseWriter& w, http::Request&) {
    w.Header().Set("X-Partial", "1");
    // Nothing has been sent yet at this point, so the server can still replace the half-built
    // answer with a 500 and drop the header set above.
    throw std::runtime_error("kaput");
  });
  r->Handle("GET /ok", [](http::ResponseWriter& w, http::Request&) { w.Write("ok"); });
  TestServer srv(r);
  Client c(srv.port());
  auto boom = c.Request("GET", "/boom");
  ASSERT_TRUE(boom);
  EXPECT_EQ(boom->status, 500);
  EXPECT_FALSE(boom->Has("X-Partial"));
  // A new connection, so the check does not depend on whether the failed one stays open.
  Client again(srv.port());
  auto ok = again.Request("GET", "/ok");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "ok");
}

TEST(ServerTest, LargeAnswersAndStatusRulesArriveIntact) {
  std::string big(3 << 20, 'z');
  // Marks every 997th byte with a letter that depends on its position: 0 gets a, 997 gets j. A
  // block that was lost, repeated or moved would change the body even where its length still
  // matched.
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /big", [&](http::ResponseWriter& w, http::Request&) { w.Write(big); });
  r->Handle("DELETE /thing", [](http::ResponseWriter& w, http::Request&) {
    // A 204 answer has no body, so the text written below is discarded and no Content-Length is
    // sent. Leftover bytes would upset the next answer on this connection.
    w.WriteHeader(204);
    w.WriteHeader(500);  // ignored: the first status wins
    w.Write("dropped");
  });
  r->Handle("GET /inline-flush",
            [](http::ResponseWriter& w, http::Request&) {
              // Inline routes may not stream, so Flush returns an error; the answer stays
              // buffered, and the following Write is still delivered in the normal way.
              auto st = w.Flush();
              w.Write(st ? "flushed" : "refused");
            },
            {.run_inline = true});
  TestServer srv(r);
  Client c(srv.port());
  auto resp = c.Request("GET", "/big");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->body, big);
  auto del = c.Request("DELETE", "/thing");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 204);
  EXPECT_FALSE(del->Has("Content-Length"));
  auto fl = c.Request("GET", "/inline-flush");
  ASSERT_TRUE(fl);
  EXPECT_EQ(fl->body, "refused");
}

// Two handlers serve one route. The inline one tries first, and if it writes nothing the main
// handler answers from a clean start on another thread.
TEST(ServerTest, AnInlineFirstAnswerIsTheAnswerAndNoneLeavesTheRouteToTheWorkers) {
  std::mutex mu;
  std::set<std::thread::id> inline_threads, handler_threads;
  int handled = 0;
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /thing",
            [&](http::ResponseWriter& w, http::Request&) {
              std::lock_guard lock(mu);
              ++handled;
              handler_threads.insert(std::this_thread::get_id());
              w.Write("from the handler");
            },
            {.inline_first = [&](http::ResponseWriter& w, http::Request& req) {
              {
                std::lock_guard lock(mu);
                inline_threads.insert(std::this_thread::get_id());
              }
              // Whatever a declining try sets goes with it.
              w.Header().Set("X-Tried", "yes");
              // Writing is what accepts the request. Without kept=1 the try only sets a header and
              // declines.
              if (req.QueryValue("kept") == "1") {
                w.Header().Set("Content-Type", "text/plain");
                w.Write("kept");
              }
            }});
  TestServer srv(r);
  Client c(srv.port());
  struct Case {
    std::string method, target, body;
    // Shows whose answer arrived even for HEAD, where the body is empty either way.
    bool tried_header;
  } cases[] = {
      {"GET", "/thing?kept=1", "kept", true},
      {"GET", "/thing", "from the handler", false},
      {"HEAD", "/thing?kept=1", "", true},
      {"HEAD", "/thing", "", false},
  };
  for (const Case& k : cases) {
    auto resp = c.Request(k.method, k.target);
    ASSERT_TRUE(resp) << k.method << " " << k.target;
    EXPECT_EQ(resp->status, 200) << k.method << " " << k.target;
    EXPECT_EQ(resp->body, k.body) << k.method << " " << k.target;
    EXPECT_EQ(resp->Has("X-Tried"), k.tried_header) << k.method << " " << k.target;
  }
  // The handlers wrote these under the same mutex, so the test thread takes it before reading
  // them.
  std::lock_guard lock(mu);
  EXPECT_EQ(handled, 2);  // the declined GET and HEAD, on the workers
  // The two sets must not overlap: a try runs where the main handler does not, which is why a try
  // should not block.
  for (auto id : inline_threads) EXPECT_FALSE(handler_threads.contains(id));
}

TEST(ServerTest, ClientGoingAwayCancelsTheRequestContext) {
  std::promise<bool> cancelled;
  std::atomic<bool> started{false};
  TestServer srv(OneRoute("GET /wait", [&](http::ResponseWriter& w, http::Request& r) {
    started = true;
    cancelled.set_value(r.ctx.WaitFor(20s));
    w.Write("x");
  }));
  {
    Client c(srv.port());
    c.Send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
    // The client may leave only once the handler is running. If it closed earlier, the handler
    // might not start, and nothing would fulfil the promise.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return started.load(); }));
  }
  // Blocks until the handler reports. True means that the context ended because the client left;
  // false would mean that the full 20 s went by.
  EXPECT_TRUE(cancelled.get_future().get());
}

// The peer leaves in the middle of a streamed answer: the stream's context ends, its writes fail
// from then on, and the connection is let go once the handler returns, so shutdown has nothing
// left to wait for.
TEST(ServerTest, ClientGoingAwayDuringAStreamEndsItAndReleasesTheConnection) {
  std::promise<std::pair<bool, bool>> seen;  // context ended, a later Flush failed
  TestServer srv(OneRoute("GET /events", [&](http::ResponseWriter& w, http::Request& r) {
    w.Write(": hello\n\n");
    // Each way out of the handler sets the promise exactly once: a missing value would leave the
    // test waiting, and a second one would throw.
    if (!w.Flush()) return seen.set_value({false, false});
    bool ended = r.ctx.WaitFor(20s);
    // The first write after the close may still be taken by the kernel; the ones after fail.
    bool failed = testsupport::WaitUntil([&] {
      w.Write(std::string(1024, 'x'));
      return !w.Flush();
    });
    seen.set_value({ended, failed});
  }));
  {
    Client c(srv.port());
    c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_NE(c.ReadUntil(": hello").find(": hello"), std::string::npos);
  }
  auto result = seen.get_future();
  // A bounded wait, so that a handler stuck in writing fails the test here instead of hanging it
  // in get().
  ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
  auto [ended, failed] = result.get();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(failed);

  // The handler has already reported, so a shutdown that still ran out of time would point to a
  // connection that was never released.
  auto [ctx, cancel] = base::Context::Background().WithTimeout(60s);
  auto st = srv.server().Shutdown(ctx);
  cancel();
  EXPECT_TRUE(st) << st.error().message();
}

TEST(ServerTest, MalformedRequestIs400) {
  TestServer srv(OneRoute("GET /", [](http::ResponseWriter& w, http::Request&) { w.Write("x"); }));
  // One broken request line, one bad percent escape and one target without a leading slash. Each
  // needs its own connection because the server closes it after refusing.
  for (std::string raw : {"NOT HTTP AT ALL\r\n\r\n", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n",
                          "GET nopath HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    SCOPED_TRACE(raw);
    Client c(srv.port());
    c.Send(raw);
    auto resp = c.Read();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 400);
    EXPECT_TRUE(c.WaitClosed());
  }
}

// Runs in a child process (threadsafe death-test style): the stuck handler is left behind and
// ends with the process.
TEST(ServerDeathTest, DestructorLeavesAHandlerThatIgnoresItsContextBehind) {
  // The child starts afresh and runs only this test, so the handler left behind cannot disturb the
  // others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Passing takes both exit code 0 and the words "left behind" on standard error. Code 2 means
  // that the handler never started. The child leaves through _exit, which runs no destructors and
  // does not wait for the blocked thread.
  EXPECT_EXIT(
      {
        auto stuck = std::make_shared<Gate>();  // never opened
        std::atomic<bool> started{false};
        {
          TestServer srv(
              OneRoute("GET /stuck", [stuck, &started](http::ResponseWriter& w, http::Request&) {
                started = true;
                // The handler shares ownership of the gate, so the gate stays valid while the wait
                // goes on. It ignores the request context, so nothing the server does can end it
                // early.
                stuck->Wait(60s);
                w.Write("late");
              }));
          Client c(srv.port());
          c.Send("GET /stuck HTTP/1.1\r\nHost: x\r\n\r\n");
          if (!testsupport::WaitUntil([&] { return started.load(); })) _exit(2);
        }  // ~TestServer and ~Server return although the handler has not
        _exit(0);
      },
      testing::ExitedWithCode(0), "left behind");
}

}  // namespace
