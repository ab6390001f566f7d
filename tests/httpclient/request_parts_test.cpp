// Request parts the client refuses, the fields it writes on the wire and the answer fields it
// reads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <vector>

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

// The answer's head as the caller reads it: names compared without regard to case and kept in
// canonical form, repeated fields in order, an obsolete folded line joined to the field before.
TEST(RequestParts, AnswerHeadFields) {
  HttpPeer peer;
  peer.Handle("GET", "/head", [](const PeerRequest&, PeerResponse& w) {
    w.AddHeader("x-lower-name", "a");
    w.AddHeader("Set-Cookie", "one=1");
    w.AddHeader("Set-Cookie", "two=2");
    w.AddHeader("X-Folded", "first\r\n  second");
  });
  peer.Start();
  auto got = Client().Fetch(Bg(), Req(peer.URL("/head")), 100);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->headers.Get("X-LOWER-NAME"), "a");
  std::vector<std::string> names;
  for (const auto& [name, value] : got->headers) names.push_back(name);
  EXPECT_NE(std::find(names.begin(), names.end(), "X-Lower-Name"), names.end());
  EXPECT_EQ(got->headers.Values("set-cookie"), (std::vector<std::string>{"one=1", "two=2"}));
  EXPECT_EQ(got->headers.Get("X-Folded"), "first second");
}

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
