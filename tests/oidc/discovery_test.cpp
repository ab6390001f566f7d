/*
 * Checks how a provider's metadata document is located, fetched, parsed and refused. The tests
 * that fetch start a local peer first and then hand its address to Provider::Discover, which
 * returns either a provider or an error whose kind or message is examined. The rules for the URL
 * and for the members of the document are checked directly through discoveryURL and
 * parseProviderMetadata, with no server involved.
 */
#include "oidc/discovery.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>

#include "oidc/fetch.hpp"
#include "oidc/provider.hpp"
#include "support/http_peer.hpp"
#include "support/oidc_provider.hpp"

namespace oidc {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using testsupport::HttpPeer;
using testsupport::OIDCProvider;
using testsupport::PeerRequest;
using testsupport::PeerResponse;

base::Context Bg() {
  return base::Context::Background();
}

TEST(DiscoveryTest, ReadsTheProviderDocument) {
  OIDCProvider provider;
  provider.Start();
  // The result wraps a pointer to the provider, hence the (*p)-> below; the ASSERT ends the test
  // before an empty result could be dereferenced.
  auto p = Provider::Discover(Bg(), provider.Issuer());
  ASSERT_TRUE(p) << p.error().message();
  const ProviderMetadata& m = (*p)->metadata();
  EXPECT_EQ(m.issuer, provider.Issuer());
  EXPECT_EQ(m.authorization_endpoint, provider.Issuer() + "/authorize");
  EXPECT_EQ(m.token_endpoint, provider.Issuer() + "/token");
  EXPECT_EQ(m.userinfo_endpoint, provider.Issuer() + "/userinfo");
  EXPECT_EQ(m.jwks_uri, provider.Issuer() + "/jwks");
  EXPECT_EQ((*p)->signingAlgorithms(), std::vector<std::string>{"RS256"});
  EXPECT_EQ((*p)->clientAuthMethod(), ClientAuthMethod::Basic);
  // One request in total: the accessors used above answer from the document already read and fetch
  // nothing themselves.
  EXPECT_EQ(provider.Count("/.well-known/openid-configuration"), 1u);
}

TEST(DiscoveryTest, DiscoveryURLDropsTrailingSlashes) {
  // If the slash were kept, joining would give "realm//.well-known", which is a different path.
  EXPECT_EQ(discoveryURL("https://id.example/realm/"),
            "https://id.example/realm/.well-known/openid-configuration");
  EXPECT_EQ(discoveryURL("https://id.example"),
            "https://id.example/.well-known/openid-configuration");
}

TEST(DiscoveryTest, IssuerMustMatchExactly) {
  OIDCProvider provider;
  // The document is served normally but names an issuer other than the address it was fetched
  // from, so the comparison is what has to fail.
  provider.Update([](auto& k) { k.discovery_issuer = "https://elsewhere.example"; });
  provider.Start();
  auto p = Provider::Discover(Bg(), provider.Issuer());
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message().find("does not match the configured issuer"), std::string::npos)
      << p.error().message();

  // A configured issuer with a trailing "/" is another issuer than the discovered one.
  OIDCProvider plain;
  plain.Start();
  // discoveryURL yields the same address with or without the slash, so the document can still be
  // found and the exact issuer comparison must refuse it.
  EXPECT_FALSE(Provider::Discover(Bg(), plain.Issuer() + "/"));
}

TEST(DiscoveryTest, DocumentRules) {
  const std::string iss = "https://id.example";
  // A minimal document: it has neither userinfo_endpoint nor a list of algorithms, and the
  // "complete" case still expects success.
  json::object good{{"issuer", iss},
                    {"authorization_endpoint", iss + "/auth"},
                    {"token_endpoint", iss + "/token"},
                    {"jwks_uri", iss + "/keys"}};
  struct Case {
    const char* name;
    std::function<void(json::object&)> change;
    bool ok;
  };
  const Case cases[] = {
      {"complete", [](json::object&) {}, true},
      {"no userinfo is fine", [](json::object& d) { d.erase("userinfo_endpoint"); }, true},
      {"no token endpoint", [](json::object& d) { d.erase("token_endpoint"); }, false},
      {"no key set", [](json::object& d) { d.erase("jwks_uri"); }, false},
      {"no authorization endpoint", [](json::object& d) { d.erase("authorization_endpoint"); },
       false},
      {"endpoint not a web URL", [](json::object& d) { d["token_endpoint"] = "file:///etc"; },
       false},
      {"userinfo not a web URL", [](json::object& d) { d["userinfo_endpoint"] = "ftp://x/u"; },
       false},
      {"issuer of wrong type", [](json::object& d) { d["issuer"] = 7; }, false},
      {"algorithms of wrong type",
       [](json::object& d) { d["id_token_signing_alg_values_supported"] = "RS256"; }, false},
  };
  for (const Case& c : cases) {
    // Each case edits its own copy, so a member erased in one row is back for the next.
    json::object doc = good;
    c.change(doc);
    auto m = parseProviderMetadata(doc, iss);
    EXPECT_EQ(m.has_value(), c.ok) << c.name;
  }
}

TEST(DiscoveryTest, StalledProviderFailsWithinTheCallDeadline) {
  HttpPeer stalled;
  // The 20 s delay is far beyond the 300 ms limit given to Discover, so the answer cannot arrive
  // in time.
  stalled.Handle("GET", "/.well-known/openid-configuration",
                 [](const PeerRequest&, PeerResponse& w) { w.delay = 20s; });
  stalled.Start();
  auto start = std::chrono::steady_clock::now();
  auto p = Provider::Discover(Bg(), stalled.Origin(), CallLimits{.timeout = 300ms});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().Is(base::ErrorKind::DeadlineExceeded)) << p.error().message();
  // The bound is loose enough for a slow machine yet below the 20 s delay, so a call that waited
  // for the answer would fail here.
  EXPECT_LT(took, 10s);
}

TEST(DiscoveryTest, OversizedDocumentIsRefused) {
  HttpPeer peer;
  peer.Handle("GET", "/.well-known/openid-configuration", [](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Type", "application/json");
    // This is well-formed JSON of 4106 bytes against a limit of 1024, so the size and not the
    // syntax is the reason for refusal.
    w.body = "{\"pad\":\"" + std::string(4096, 'x') + "\"}";
  });
  peer.Start();
  auto p = Provider::Discover(Bg(), peer.Origin(), CallLimits{.timeout = 5s, .max_body = 1024});
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().Is(base::ErrorKind::TooLarge)) << p.error().message();
}

TEST(DiscoveryTest, ErrorStatusAndBrokenJSONAreRefused) {
  HttpPeer peer;
  // One peer plays two issuers, told apart by path: "/a" answers with an error status and "/b"
  // with JSON cut off after a colon.
  peer.Handle("GET", "/a/.well-known/openid-configuration",
              [](const PeerRequest&, PeerResponse& w) { w.status = 500; });
  peer.Handle("GET", "/b/.well-known/openid-configuration",
              [](const PeerRequest&, PeerResponse& w) { w.body = "{\"issuer\":"; });
  peer.Start();
  auto a = Provider::Discover(Bg(), peer.URL("/a"));
  ASSERT_FALSE(a);
  EXPECT_NE(a.error().message().find("status 500"), std::string::npos) << a.error().message();
  EXPECT_FALSE(Provider::Discover(Bg(), peer.URL("/b")));
}

}  // namespace
}  // namespace oidc
