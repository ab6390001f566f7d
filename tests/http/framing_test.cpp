// Request framing and redirects over a raw socket: requests whose body's end is ambiguous are
// refused and never served in part, and no redirect names another host.
#include <gtest/gtest.h>

#include <atomic>

#include "http/server.hpp"
#include "test_client.hpp"

namespace {

using httptest::Client;
using httptest::TestServer;

struct Served {
  std::atomic<int> count{0};
};

std::shared_ptr<http::Router> CountingRouter(Served& served) {
  auto r = std::make_shared<http::Router>();
  r->Handle("/", [&served](http::ResponseWriter& w, http::Request& req) {
    ++served.count;
    w.Write(req.method + " " + req.raw_path);
  });
  r->Handle("GET /{name}/here",
            [](http::ResponseWriter& w, http::Request& req) { http::Redirect(w, req, "./", 301); });
  return r;
}

// What a smuggled second request looks like when the first one's body is not read as a body.
constexpr std::string_view kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(FramingTest, AmbiguousBodiesAndHostFieldsAre400AndClose) {
  std::string smuggled_len = std::to_string(kSmuggled.size());
  struct Case {
    const char* name;
    std::string head;  // fields after the request line
  } cases[] = {
      {"gzip", "Host: x\r\nTransfer-Encoding: gzip\r\n"},
      {"identity", "Host: x\r\nTransfer-Encoding: identity\r\n"},
      {"xchunked", "Host: x\r\nTransfer-Encoding: xchunked\r\n"},
      {"quoted", "Host: x\r\nTransfer-Encoding: \"chunked\"\r\n"},
      {"chunked then identity", "Host: x\r\nTransfer-Encoding: chunked, identity\r\n"},
      {"chunked twice", "Host: x\r\nTransfer-Encoding: chunked, chunked\r\n"},
      {"chunked field then gzip field",
       "Host: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n"},
      {"gzip with length",
       "Host: x\r\nTransfer-Encoding: gzip\r\nContent-Length: " + smuggled_len + "\r\n"},
      {"length then chunked",
       "Host: x\r\nContent-Length: " + smuggled_len + "\r\nTransfer-Encoding: chunked\r\n"},
      {"no host", "Content-Length: 0\r\n"},
      {"two hosts", "Host: x\r\nHost: y\r\nContent-Length: 0\r\n"},
  };
  Served served;
  TestServer srv(CountingRouter(served));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(srv.port());
    client.Send("POST /upload HTTP/1.1\r\n" + c.head + "\r\n" + std::string(kSmuggled));
    auto resp = client.Read();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 400);
    EXPECT_EQ(resp->Header("Connection"), "close");
    EXPECT_TRUE(client.WaitClosed());  // nothing after the refusal: the smuggled GET is not run
  }
  EXPECT_EQ(served.count.load(), 0);

  // The sound forms still work: chunked alone, and HTTP/1.0 without Host.
  Client chunked(srv.port());
  chunked.Send(
      "POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n");
  auto ok = chunked.Read();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  Client old(srv.port());
  old.Send("GET /old HTTP/1.0\r\n\r\n");
  auto old_resp = old.Read();
  ASSERT_TRUE(old_resp);
  EXPECT_EQ(old_resp->status, 200);
  EXPECT_EQ(old_resp->body, "GET /old");
}

TEST(FramingTest, OptionsAsteriskIs200WithoutBody) {
  Served served;
  TestServer srv(CountingRouter(served));
  Client c(srv.port());
  c.Send("OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n");
  auto resp = c.Read();
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200);
  EXPECT_FALSE(resp->Has("Location"));
  EXPECT_EQ(resp->Header("Content-Length"), "0");
  EXPECT_EQ(resp->body, "");
  EXPECT_TRUE(resp->keep_alive);
  EXPECT_EQ(served.count.load(), 0);  // answered by the server, not by a route

  // The asterisk belongs to OPTIONS only.
  Client get(srv.port());
  get.Send("GET * HTTP/1.1\r\nHost: x\r\n\r\n");
  auto bad = get.Read();
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST(FramingTest, RedirectsNeverNameAnotherHost) {
  Served served;
  TestServer srv(CountingRouter(served));
  struct Case {
    std::string target;
    std::string location;
  } cases[] = {
      {"//\\evil.example", "/%5Cevil.example"},
      {"///evil.example", "/evil.example"},
      {"/./\\evil.example/x?q=1", "/%5Cevil.example/x?q=1"},
      {"/.//evil.example", "/evil.example"},
      // A handler's relative redirect resolved against a path that begins with a backslash.
      {"/\\evil.example/here", "/%5Cevil.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Client client(srv.port());
    client.Send("GET " + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    auto resp = client.Read();
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 301);
    EXPECT_EQ(resp->Header("Location"), c.location);
    EXPECT_EQ(resp->body.find('\\'), std::string::npos) << resp->body;
  }
}

}  // namespace
