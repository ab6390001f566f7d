// Request parts the client refuses, and the fields it writes on the wire.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "test_util.hpp"

namespace httpclient::testing {
namespace {

TEST(RequestParts, BrokenHeadersAndMethodsAreNeverSent) {
  HttpPeer peer;
  peer.Handle("*", "/", [](const PeerRequest&, PeerResponse& w) { w.body = "ok"; });
  peer.Start();
  struct Case {
    std::string method;
    std::string name;
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"GET", "X-A", "a\r\nX-Injected: 1", "invalid header field value for \"X-A\""},
      {"GET", "X-A", "a\nb", "invalid header field value for \"X-A\""},
      {"GET", "X-A", "a\rb", "invalid header field value for \"X-A\""},
      {"GET", "X-A", std::string("a\0b", 3), "invalid header field value for \"X-A\""},
      {"GET", "X-A\r\nX-B", "v", "invalid header field name \"X-A\\r\\nX-B\""},
      {"GET", std::string("X\0A", 3), "v", "invalid header field name \"X\\x00A\""},
      {"GET", "Bad Name", "v", "invalid header field name \"Bad Name\""},
      {"GET", "", "v", "invalid header field name \"\""},
      {"GET\r\nX: y", "X-A", "v", "invalid method \"GET\\r\\nX: y\""},
  };
  Client client;
  for (const Case& c : cases) {
    Request req = Req(peer.URL("/"), c.method);
    req.headers = {{"X-Fine", "fine"}, {c.name, c.value}};
    auto got = client.Send(Bg(), req);
    ASSERT_FALSE(got) << c.error;
    EXPECT_TRUE(got.error().Is(base::ErrorKind::InvalidArgument));
    EXPECT_TRUE(got.error().message().ends_with(c.error)) << got.error().message();
  }
  EXPECT_EQ(peer.RequestCount(), 0u);
}

TEST(RequestParts, FieldsAsSent) {
  HttpPeer peer;
  peer.Handle("*", "/", [](const PeerRequest& r, PeerResponse& w) { w.body = r.method; });
  peer.Start();
  Client client;
  Request req = Req(peer.URL("/"), "DELETE");
  req.headers = {
      {"X-Tab", "a\tb"},           {"X-Empty", ""},         {"X-Multi", "1"}, {"X-Multi", "2"},
      {"Host", "spoofed.example"}, {"Content-Length", "99"}};
  auto got = client.Fetch(Bg(), req, 100);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->body, "DELETE");
  PeerRequest seen = peer.Requests().back();
  EXPECT_EQ(seen.Header("X-Tab"), "a\tb");
  EXPECT_TRUE(seen.HasHeader("X-Empty"));
  EXPECT_EQ(seen.HeaderValues("X-Multi"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(seen.Header("Host"), "127.0.0.1:" + std::to_string(peer.Port()));
  EXPECT_FALSE(seen.HasHeader("Content-Length"));
  EXPECT_FALSE(seen.HasHeader("Accept"));  // nothing the caller did not ask for

  auto post = client.Fetch(Bg(), Req(peer.URL("/"), "POST", "{\"a\":1}"), 100);
  ASSERT_TRUE(post) << post.error().message();
  seen = peer.Requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "{\"a\":1}");
  EXPECT_FALSE(seen.HasHeader("Content-Type"));

  auto head = client.Fetch(Bg(), Req(peer.URL("/"), "HEAD"), 100);
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->body, "");
  EXPECT_FALSE(peer.Requests().back().HasHeader("Accept-Encoding"));
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RequestParts, ProxyFromTheEnvironmentExceptForLoopback) {
  HttpPeer proxy;
  proxy.Handle("*", "*", [](const PeerRequest&, PeerResponse& w) { w.body = "via proxy"; });
  proxy.Start();
  HttpPeer direct;
  direct.Handle("*", "/", [](const PeerRequest&, PeerResponse& w) { w.body = "direct"; });
  direct.Start();
  ScopedEnv env("http_proxy", proxy.Origin());
  ScopedEnv no_proxy("no_proxy", "");

  Client client;
  auto got = client.Fetch(Bg(), Req("http://source.invalid/doc?x=1"), 100);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->body, "via proxy");
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, "http://source.invalid/doc?x=1");

  auto local = client.Fetch(Bg(), Req(direct.URL("/")), 100);
  ASSERT_TRUE(local) << local.error().message();
  EXPECT_EQ(local->body, "direct");
  EXPECT_EQ(proxy.RequestCount(), 1u);
}

}  // namespace
}  // namespace httpclient::testing
