/*
 * Checks the authorization code flow from the client's side: building the authorization URL,
 * choosing how the client authenticates, exchanging a code for tokens and reading the user info.
 * ExchangeFixture discovers a running test provider and fills its configuration from it, then
 * Code() stands in for the browser and brings back a code for Exchange. Failures are produced by
 * changing the provider's settings or by a bare HttpPeer with canned answers.
 */
#include "oidc/oauth2.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "oidc/fetch.hpp"
#include "oidc/provider.hpp"
#include "oidc/userinfo.hpp"
#include "support/http_peer.hpp"
#include "support/oidc_provider.hpp"

namespace oidc {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using testsupport::OIDCProvider;

base::Context Bg() {
  return base::Context::Background();
}

TEST(AuthCodeURLTest, Parameters) {
  OAuth2Config c;
  c.client_id = "store client";
  c.endpoint.auth_url = "https://id.example/auth";
  c.redirect_url = "https://store.example/auth/oidc/callback";
  c.scopes = {"openid", "profile", "email"};
  // The whole string is compared, so the order of parameters counts. Values are form-encoded: a
  // space becomes "+", ":" becomes "%3A" and "/" becomes "%2F".
  EXPECT_EQ(c.AuthCodeURL("s1", "n1"),
            "https://id.example/auth?response_type=code&client_id=store+client"
            "&redirect_uri=https%3A%2F%2Fstore.example%2Fauth%2Foidc%2Fcallback"
            "&scope=openid+profile+email&state=s1&nonce=n1");

  // An empty redirect URL and an empty scope list leave their parameters out altogether. As the
  // endpoint already has a query, the rest is joined with "&" and not a second "?".
  c.redirect_url.clear();
  c.scopes.clear();
  c.endpoint.auth_url = "https://id.example/auth?tenant=a";
  EXPECT_EQ(c.AuthCodeURL("s", "n"),
            "https://id.example/auth?tenant=a&response_type=code&client_id=store+client&state=s"
            "&nonce=n");
}

TEST(ClientAuthMethodTest, BasicUnlessOnlyPostIsListed) {
  // A provider that lists no methods gets Basic, which is also preferred when both are listed.
  // Post is taken only when it is offered and Basic is not.
  EXPECT_EQ(chooseClientAuthMethod({}), ClientAuthMethod::Basic);
  EXPECT_EQ(chooseClientAuthMethod({"client_secret_basic", "client_secret_post"}),
            ClientAuthMethod::Basic);
  EXPECT_EQ(chooseClientAuthMethod({"client_secret_post", "private_key_jwt"}),
            ClientAuthMethod::Post);
}

// A provider plus a code it issued for the redirect URL and nonce.
struct ExchangeFixture : ::testing::Test {
  OIDCProvider provider;
  std::shared_ptr<Provider> discovered;
  OAuth2Config config;

  // The provider must be running before discovery, and the endpoints and authentication method can
  // be copied only once discovery has succeeded.
  void SetUp() override {
    provider.Start();
    auto p = Provider::Discover(Bg(), provider.Issuer());
    ASSERT_TRUE(p) << p.error().message();
    discovered = *p;
    config.client_id = provider.options().client_id;
    config.client_secret = provider.options().client_secret;
    config.endpoint = discovered->endpoint();
    // Nothing needs to listen here, because Code() reads the redirect without following it.
    config.redirect_url = "http://127.0.0.1:9/auth/oidc/callback";
    config.scopes = {"openid"};
    config.auth_method = discovered->clientAuthMethod();
  }

  // Follows the authorization URL by hand and returns the code from the redirect back.
  std::string Code() {
    httpclient::ClientOptions options;
    // The code is in the Location header of the 302 itself; following the redirect would lead on
    // to redirect_url and lose that response.
    options.follow_redirects = false;
    httpclient::Client client(options);
    httpclient::Request req;
    req.url = config.AuthCodeURL("st", "nonce-1");
    auto resp = client.Fetch(Bg(), req, 1 << 16);
    EXPECT_TRUE(resp);
    // ASSERT cannot be used in a function that returns a value, so a failed fetch is recorded
    // above and left by hand here.
    if (!resp) return "";
    EXPECT_EQ(resp->status, 302);
    auto q = testsupport::ParseFormValues(
        resp->headers.Get("Location").substr(resp->headers.Get("Location").find('?') + 1));
    EXPECT_EQ(q["state"], "st");
    return q["code"];
  }
};

TEST_F(ExchangeFixture, ExchangesTheCodeWithBasicAuthentication) {
  auto token = discovered->Exchange(Bg(), config, Code());
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_FALSE(token->access_token.empty());
  EXPECT_EQ(token->token_type, "Bearer");
  ASSERT_TRUE(token->raw.contains("id_token"));
  auto reqs = provider.Requests();
  // Exchange was the last call made, so the last recorded request is the one to the token
  // endpoint.
  const auto& tok = reqs.back();
  EXPECT_EQ(tok.path, "/token");
  EXPECT_TRUE(tok.Header("Authorization").starts_with("Basic "));
  // With Basic the secret travels in the header and must not be repeated in the form body.
  EXPECT_EQ(tok.body.find("client_secret"), std::string::npos);

  // A code is good once.
  std::string code = Code();
  ASSERT_TRUE(discovered->Exchange(Bg(), config, code));
  // The same code a second time: the provider's own error name has to reach the caller's message.
  auto again = discovered->Exchange(Bg(), config, code);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("invalid_grant"), std::string::npos);
}

TEST_F(ExchangeFixture, PostAuthenticationWhenTheProviderOnlyTakesThat) {
  // One setting changes what the token endpoint accepts, the other what discovery announces. SetUp
  // discovered the provider under the old settings, so it has to be discovered again to learn the
  // new method.
  provider.Update([](auto& k) {
    k.token_auth = "post";
    k.discovery_extra["token_endpoint_auth_methods_supported"] = json::array{"client_secret_post"};
  });
  auto p = Provider::Discover(Bg(), provider.Issuer());
  ASSERT_TRUE(p);
  config.auth_method = (*p)->clientAuthMethod();
  ASSERT_EQ(config.auth_method, ClientAuthMethod::Post);
  auto token = (*p)->Exchange(Bg(), config, Code());
  ASSERT_TRUE(token) << token.error().message();
}

TEST_F(ExchangeFixture, Failures) {
  std::string code = Code();
  // Works on a copy, so that config keeps the right secret for the second half of the test.
  OAuth2Config wrong = config;
  wrong.client_secret = "guess";
  auto denied = discovered->Exchange(Bg(), wrong, code);
  ASSERT_FALSE(denied);
  EXPECT_NE(denied.error().message().find("status 401"), std::string::npos);

  provider.Update([](auto& k) { k.token_status = 500; });
  EXPECT_FALSE(discovered->Exchange(Bg(), config, code));
}

TEST(ExchangeTest, AnswerWithoutAccessTokenOrStalledIsAnError) {
  testsupport::HttpPeer peer;
  peer.Handle("POST", "/plain", [](const testsupport::PeerRequest&, testsupport::PeerResponse& w) {
    w.SetHeader("Content-Type", "application/json");
    // An "id_token" alone is not enough; an answer without "access_token" counts as a failed
    // exchange.
    w.body = R"({"id_token":"x"})";
  });
  peer.Handle("POST", "/slow",
              [](const testsupport::PeerRequest&, testsupport::PeerResponse& w) { w.delay = 20s; });
  peer.Start();
  OAuth2Config c;
  c.endpoint.token_url = peer.URL("/plain");
  CallLimits limits{.timeout = 300ms};
  auto client = newProviderClient(limits);
  EXPECT_FALSE(exchangeCode(Bg(), client, c, "code", limits));
  c.endpoint.token_url = peer.URL("/slow");
  auto start = std::chrono::steady_clock::now();
  auto slow = exchangeCode(Bg(), client, c, "code", limits);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().Is(base::ErrorKind::DeadlineExceeded)) << slow.error().message();
  // Well above the 300 ms limit but below the 20 s delay, so waiting for the full answer would
  // fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(ExchangeFixture, UserInfoWithTheAccessToken) {
  provider.Update([](auto& k) { k.userinfo_claims["email"] = "a@example.com"; });
  auto token = discovered->Exchange(Bg(), config, Code());
  ASSERT_TRUE(token);
  auto info = discovered->UserInfo(Bg(), token->access_token);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ((*info)["email"], "a@example.com");
  EXPECT_EQ((*info)["sub"], "user-1");
  EXPECT_FALSE(discovered->UserInfo(Bg(), "not-a-token"));

  auto client = newProviderClient({});
  // Discovery accepts a provider without a userinfo endpoint, so an empty URL can occur; it gives
  // an error even with a valid token.
  EXPECT_FALSE(fetchUserInfo(Bg(), client, "", token->access_token, {}));
}

}  // namespace
}  // namespace oidc
