// Redirects: our own loop, its limit, method changes, and the headers that stay at their origin.
#include "httpclient/redirect.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/strings.hpp"
#include "support/free_port.hpp"
#include "test_util.hpp"

namespace httpclient::testing {
namespace {

const std::vector<std::pair<std::string, std::string>> kSecretHeaders = {
    {"Authorization", "Bearer t"},    {"Cookie", "s=1"},
    {"X-Source-Password", "pw"},      {"X-Nimbro-Client-Name", "Ann"},
    {"x-nimbro-client-device", "d1"},
};
// Headers that go along on every hop, whatever its origin; the group codes are no secret.
const std::vector<std::pair<std::string, std::string>> kKeptHeaders = {
    {"X-Trace", "keep-me"},
    {"X-Group-Codes", "AB12CD,XY34ZZ"},
};

// Answers "/hop?n=N" with a redirect to "/hop?n=N-1" and "/hop?n=0" with 200.
void ServeHops(HttpPeer& peer) {
  peer.Handle("*", "/hop", [](const PeerRequest& r, PeerResponse& w) {
    int n = std::stoi(r.QueryParam("n"));
    if (n == 0) {
      w.body = "arrived";
      return;
    }
    w.Redirect(302, "/hop?n=" + std::to_string(n - 1));
    w.body = "moved";
  });
}

TEST(Redirects, TenAreFollowedTheEleventhFails) {
  HttpPeer peer;
  ServeHops(peer);
  peer.Start();
  Client client;
  auto ok = client.Fetch(Bg(), Req(peer.URL("/hop?n=10")), 100);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "arrived");
  EXPECT_EQ(peer.RequestCount(), 11u);

  auto too_many = client.Fetch(Bg(), Req(peer.URL("/hop?n=11")), 100);
  ASSERT_FALSE(too_many);
  EXPECT_TRUE(base::EndsWith(too_many.error().message(), ": stopped after 10 redirects"))
      << too_many.error().message();
  EXPECT_EQ(peer.RequestCount(), 22u);  // the 11th redirect is not followed
}

TEST(Redirects, NoRedirectClientReturnsTheRedirectItself) {
  HttpPeer peer;
  ServeHops(peer);
  peer.Start();
  Client plain = noRedirectClient(Client());
  auto got = plain.Fetch(Bg(), Req(peer.URL("/hop?n=3")), 100);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->status, 302);
  EXPECT_EQ(got->headers.Get("Location"), "/hop?n=2");
  EXPECT_EQ(got->body, "moved");
  EXPECT_EQ(peer.RequestCount(), 1u);
}

TEST(Redirects, RedirectWithoutLocationIsTheAnswer) {
  HttpPeer peer;
  peer.Handle("GET", "/", [](const PeerRequest&, PeerResponse& w) {
    w.status = 302;
    w.body = "nowhere";
  });
  peer.Start();
  auto got = Client().Fetch(Bg(), Req(peer.URL("/")), 100);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->status, 302);
  EXPECT_EQ(got->body, "nowhere");
}

TEST(Redirects, MethodAndBodyPerStatus) {
  struct Case {
    int status;
    std::string method;
    std::string want_method;
    bool keeps_body;
  };
  const Case cases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false},   {303, "POST", "GET", false},
      {303, "PUT", "GET", false},  {301, "PUT", "PUT", true},     {307, "POST", "POST", true},
      {308, "POST", "POST", true}, {308, "PATCH", "PATCH", true}, {303, "GET", "GET", false},
  };
  for (const Case& c : cases) {
    HttpPeer peer;
    peer.Handle("*", "/from",
                [&](const PeerRequest&, PeerResponse& w) { w.Redirect(c.status, "/to"); });
    peer.Handle("*", "/to", [](const PeerRequest& r, PeerResponse& w) { w.body = r.method; });
    peer.Start();
    std::string body = c.method == "GET" ? "" : "payload";
    Request req = Req(peer.URL("/from"), c.method, body);
    req.headers = {{"Content-Type", "text/plain"}};
    auto got = Client().Fetch(Bg(), req, 100);
    std::string label = std::to_string(c.status) + " " + c.method;
    ASSERT_TRUE(got) << label << ": " << got.error().message();
    EXPECT_EQ(got->body, c.want_method) << label;
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u) << label;
    const PeerRequest& second = requests[1];
    EXPECT_EQ(second.method, c.want_method) << label;
    EXPECT_EQ(second.body, c.keeps_body ? body : "") << label;
    EXPECT_EQ(second.HasHeader("Content-Type"), c.keeps_body || c.method == "GET") << label;
  }
}

class OriginBoundHeaders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (HttpPeer* p : {&home_, &other_}) {
      p->Handle("*", "/land", [](const PeerRequest&, PeerResponse& w) { w.body = "landed"; });
      p->Handle("*", "/back", [this](const PeerRequest&, PeerResponse& w) {
        w.Redirect(307, home_.URL("/land"));
      });
    }
    home_.Handle("*", "/same",
                 [](const PeerRequest&, PeerResponse& w) { w.Redirect(302, "/land"); });
    // The same origin written absolute, as most servers write a Location; once, and twice over.
    home_.Handle("*", "/absolute", [this](const PeerRequest&, PeerResponse& w) {
      w.Redirect(302, home_.URL("/land"));
    });
    home_.Handle("*", "/absolute-twice", [this](const PeerRequest&, PeerResponse& w) {
      w.Redirect(302, home_.URL("/absolute"));
    });
    home_.Handle("*", "/own-userinfo", [this](const PeerRequest&, PeerResponse& w) {
      w.Redirect(302, "http://bob:b0b@127.0.0.1:" + std::to_string(home_.Port()) + "/land");
    });
    home_.Handle("*", "/away", [this](const PeerRequest&, PeerResponse& w) {
      w.Redirect(307, other_.URL("/back"));
    });
    home_.Handle("*", "/other-port", [this](const PeerRequest&, PeerResponse& w) {
      w.Redirect(302, other_.URL("/land"));
    });
    // The same server, its port written with leading zeros.
    home_.Handle("*", "/zero-port", [this](const PeerRequest&, PeerResponse& w) {
      w.Redirect(302, "http://127.0.0.1:00" + std::to_string(home_.Port()) + "/land");
    });
    home_.Handle("*", "/other-host", [this](const PeerRequest&, PeerResponse& w) {
      w.Redirect(302, "http://localhost:" + std::to_string(home_.Port()) + "/land");
    });
    home_.Start();
    other_.Start();
  }

  Request WithSecrets(const std::string& path) {
    Request req = Req(home_.URL(path));
    req.headers = kSecretHeaders;
    req.headers.insert(req.headers.end(), kKeptHeaders.begin(), kKeptHeaders.end());
    return req;
  }

  static void ExpectSecrets(const PeerRequest& r, bool present, const std::string& label) {
    for (const auto& [name, value] : kSecretHeaders) {
      EXPECT_EQ(r.HasHeader(name), present) << label << ": " << name;
      if (present) {
        EXPECT_EQ(r.Header(name), value) << label;
      }
    }
    for (const auto& [name, value] : kKeptHeaders) EXPECT_EQ(r.Header(name), value) << label;
  }

  HttpPeer home_;
  HttpPeer other_;
};

TEST_F(OriginBoundHeaders, KeptOnTheSameOrigin) {
  for (const char* path : {"/same", "/absolute", "/zero-port"}) {
    size_t before = home_.RequestCount();
    auto got = Client().Fetch(Bg(), WithSecrets(path), 100);
    ASSERT_TRUE(got) << path << ": " << got.error().message();
    EXPECT_EQ(got->body, "landed") << path;
    auto requests = home_.Requests();
    ASSERT_EQ(requests.size(), before + 2) << path;
    EXPECT_EQ(requests.back().path, "/land") << path;
    ExpectSecrets(requests.back(), true, path);
  }
}

TEST_F(OriginBoundHeaders, DroppedWhenPortOrHostChanges) {
  auto got = Client().Fetch(Bg(), WithSecrets("/other-port"), 100);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(other_.RequestCount(), 1u);
  ExpectSecrets(other_.Requests()[0], false, "other port");

  got = Client().Fetch(Bg(), WithSecrets("/other-host"), 100);
  ASSERT_TRUE(got) << got.error().message();
  auto requests = home_.Requests();
  ASSERT_EQ(requests.back().Header("Host"), "localhost:" + std::to_string(home_.Port()));
  ExpectSecrets(requests.back(), false, "other host");
}

TEST_F(OriginBoundHeaders, StayDroppedWhenTheChainComesBack) {
  auto got = Client().Fetch(Bg(), WithSecrets("/away"), 100);
  ASSERT_TRUE(got) << got.error().message();
  auto requests = home_.Requests();
  ASSERT_EQ(requests.size(), 2u);  // /away, then /land after the detour
  EXPECT_EQ(requests[1].path, "/land");
  ExpectSecrets(requests[1], false, "back home");
}

// User information in the URL is HTTP Basic for its own origin only: sent on the first request and
// on every hop that stays, whether its Location is relative or absolute, never on one that leaves
// (another port or host) or comes back after that. A Location with user information of its own
// is followed with that.
TEST_F(OriginBoundHeaders, CredentialsInTheURLStayAtTheirOrigin) {
  const std::string alice = "Basic " + base::Base64StdEncode("alice:p@ss");
  const std::string bob = "Basic " + base::Base64StdEncode("bob:b0b");
  struct Case {
    std::string path;
    // The "Authorization" of each request the two peers saw, in order ("-" for none).
    std::vector<std::string> home, other;
  };
  const Case cases[] = {
      {"/same", {alice, alice}, {}},
      {"/absolute", {alice, alice}, {}},
      {"/absolute-twice", {alice, alice, alice}, {}},
      {"/zero-port", {alice, alice}, {}},
      {"/own-userinfo", {alice, bob}, {}},
      {"/other-port", {alice}, {"-"}},
      {"/other-host", {alice, "-"}, {}},
      {"/away", {alice, "-"}, {"-"}},
  };
  auto authorizations = [](const std::vector<PeerRequest>& seen, size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < seen.size(); ++i) {
      out.push_back(seen[i].HasHeader("Authorization") ? seen[i].Header("Authorization") : "-");
    }
    return out;
  };
  for (const Case& c : cases) {
    size_t home_before = home_.RequestCount(), other_before = other_.RequestCount();
    auto got = Client().Fetch(
        Bg(), Req("http://alice:p%40ss@127.0.0.1:" + std::to_string(home_.Port()) + c.path), 100);
    ASSERT_TRUE(got) << c.path << ": " << got.error().message();
    EXPECT_EQ(got->body, "landed") << c.path;
    EXPECT_EQ(authorizations(home_.Requests(), home_before), c.home) << c.path;
    EXPECT_EQ(authorizations(other_.Requests(), other_before), c.other) << c.path;
  }
}

// Error texts name the request's URL, but never the credentials in it.
TEST(RequestErrors, TextsHideTheURLsUserInformation) {
  HttpPeer peer;
  ServeHops(peer);
  peer.Start();
  auto redirects = Client().Fetch(
      Bg(), Req("http://alice:secret@127.0.0.1:" + std::to_string(peer.Port()) + "/hop?n=11"), 100);
  auto refused = Client().Fetch(
      Bg(), Req("http://alice:secret@127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/"),
      100);
  auto scheme = Client().Fetch(Bg(), Req("ftp://alice:secret@127.0.0.1/x"), 100);
  for (const auto* got : {&redirects, &refused, &scheme}) {
    ASSERT_FALSE(*got);
    const std::string& text = got->error().message();
    EXPECT_NE(text.find("://***@127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

// Which URLs share an origin is urlcode's rule (tests/urlcode/origin_test.cpp).
TEST(RedirectRules, ResolutionAndOriginBoundNames) {
  EXPECT_EQ(ResolveRedirect("http://h/a/b?q=1", "c").value(), "http://h/a/c");
  EXPECT_EQ(ResolveRedirect("http://h/a/b", "/z#frag").value(), "http://h/z");
  EXPECT_EQ(ResolveRedirect("http://h/a", "//other:81/p").value(), "http://other:81/p");
  EXPECT_FALSE(ResolveRedirect("http://h/a", "http://[broken"));
  EXPECT_TRUE(IsOriginBoundHeader("X-NIMBRO-CLIENT-ANYTHING"));
  EXPECT_FALSE(IsOriginBoundHeader("X-Nimbro-Clients"));
  EXPECT_FALSE(IsOriginBoundHeader("Accept"));
  EXPECT_FALSE(IsOriginBoundHeader("X-Group-Codes"));
}

}  // namespace
}  // namespace httpclient::testing
