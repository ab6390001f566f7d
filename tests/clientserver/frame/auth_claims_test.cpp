// Provider claims to identity, the user-info merge, and sign-in set-up at start.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <chrono>

#include "clientserver/frame/auth.hpp"
#include "clientserver/frame/oidc_claims.hpp"
#include "support/http_peer.hpp"
#include "support/oidc_provider.hpp"

namespace clientserver {
namespace {

using namespace std::chrono_literals;

// Values go in untrimmed, so the cases can show where blanks are handled. EmailVerified is left as
// the struct sets it.
clientOIDCClaims Claims(std::string sub, std::string preferred, std::string email,
                        std::string name = "", std::string nickname = "",
                        std::string picture = "") {
  clientOIDCClaims c;
  c.Subject = std::move(sub);
  c.PreferredUsername = std::move(preferred);
  c.Email = std::move(email);
  c.Name = std::move(name);
  c.Nickname = std::move(nickname);
  c.Picture = std::move(picture);
  return c;
}

// The user id is the first non-blank of preferred username, subject and e-mail. The display name
// tries name, nickname, preferred username, e-mail and then subject. So with only a subject s1 and
// the e-mail a@x, the id is s1 but the display name is a@x.
TEST(OIDCClaimsTest, IdentityFromClaims) {
  struct Case {
    const char* name;
    clientOIDCClaims claims;
    std::string id, display;
  };
  const Case cases[] = {
      {"preferred username first", Claims("s", " alice ", "a@x", " Alice A "), "alice", "Alice A"},
      {"blank preferred username gives the subject", Claims(" s1 ", "  ", "a@x"), "s1", "a@x"},
      {"then the e-mail", Claims("", "", " a@x "), "a@x", "a@x"},
      {"nothing", Claims(" ", "", ""), "", ""},
      {"display: nickname after name", Claims("s", "p", "e", " ", " nick "), "p", "nick"},
      {"display: preferred username", Claims("s", "p", "e", "", ""), "p", "p"},
      {"display: the subject last", Claims("s", "", ""), "s", "s"},
  };
  for (const Case& c : cases) {
    // The issuer is passed with spaces around it to show that it is trimmed like the claims.
    clientIdentity id = identityFromOIDCClaims(" https://id.example ", c.claims);
    EXPECT_EQ(id.UserID, c.id) << c.name;
    EXPECT_EQ(id.DisplayName, c.display) << c.name;
    EXPECT_EQ(id.Source, "oidc") << c.name;
    EXPECT_EQ(id.Issuer, "https://id.example") << c.name;
  }
  clientIdentity full = identityFromOIDCClaims("iss", Claims(" s ", "p", " e@x ", "", "", " pic "));
  EXPECT_EQ(full.Email, "e@x");
  EXPECT_EQ(full.AvatarURL, "pic");
  EXPECT_EQ(full.Subject, "s");
}

// The merge goes field by field: a value of the ID token stays unless it is blank, and the user
// info fills the rest. A single space counts as blank.
TEST(OIDCClaimsTest, MergeKeepsNonBlankIDTokenValues) {
  clientOIDCClaims id = Claims("s1", " ", "id@x", "ID Name");
  clientOIDCClaims info = Claims("s1", "alice", "info@x", "Info Name", "nick", "pic");
  clientOIDCClaims m = mergeOIDCClaims(id, info);
  EXPECT_EQ(m.Subject, "s1");
  EXPECT_EQ(m.PreferredUsername, "alice");  // blank in the ID token
  EXPECT_EQ(m.Email, "id@x");
  EXPECT_EQ(m.Name, "ID Name");
  EXPECT_EQ(m.Nickname, "nick");
  EXPECT_EQ(m.Picture, "pic");

  // User info about another subject is not used.
  clientOIDCClaims other = mergeOIDCClaims(id, Claims("s2", "mallory", "m@x"));
  // The space is still there, because the merge does not trim what it keeps. Trimming is left to
  // identityFromOIDCClaims.
  EXPECT_EQ(other.PreferredUsername, " ");
  // Without a subject in the ID token, the user-info one is taken.
  clientOIDCClaims nosub = mergeOIDCClaims(Claims("", "", ""), Claims("s9", "p9", ""));
  EXPECT_EQ(nosub.Subject, "s9");
  EXPECT_EQ(nosub.PreferredUsername, "p9");
}

// A null name and the unknown groups claim are passed over, but a known claim of the wrong type
// fails the whole read. The text "true" is not accepted as a boolean.
TEST(OIDCClaimsTest, ReadingChecksTypes) {
  auto ok = readOIDCClaims(boost::json::parse(
      R"({"sub":"s","email_verified":true,"email":"e","name":null,"groups":["x"],"picture":"p"})"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->EmailVerified);
  EXPECT_EQ(ok->Picture, "p");
  EXPECT_FALSE(readOIDCClaims(boost::json::parse(R"({"email_verified":"true"})")));
  EXPECT_FALSE(readOIDCClaims(boost::json::parse(R"({"email":5})")));
  EXPECT_FALSE(readOIDCClaims(boost::json::parse(R"({"preferred_username":["a"]})")));
}

// A complete set-up from which a test spoils one part. The redirect URL is plain http, which is
// why the discovery test expects secure_cookies to be off. Nothing in these tests opens it.
Config SigninConfig(std::string issuer) {
  Config cfg;
  cfg.SessionSecret = "secret";
  cfg.OIDCEnabled = true;
  cfg.OIDCIssuerURL = std::move(issuer);
  cfg.OIDCClientID = "store-client";
  cfg.OIDCClientSecret = "provider-secret";
  cfg.OIDCRedirectURL = "http://127.0.0.1:1/auth/oidc/callback";
  cfg.OIDCScopes = {"openid"};
  return cfg;
}

TEST(NewClientAuthTest, MissingSettings) {
  // Each round starts from a fresh configuration and blanks one setting. Spaces count as missing.
  // The message names the settings and not the provider, so the check comes before any discovery
  // request.
  for (int missing = 0; missing < 3; ++missing) {
    Config cfg = SigninConfig("https://id.example");
    (missing == 0   ? cfg.OIDCIssuerURL
     : missing == 1 ? cfg.OIDCClientID
                    : cfg.OIDCClientSecret) = "  ";
    auto auth = newClientAuth(base::Context::Background(), cfg);
    ASSERT_FALSE(auth);
    EXPECT_EQ(auth.error().message(),
              "client OIDC is enabled but issuer, client id, or client secret is missing");
  }
}

TEST(NewClientAuthTest, DiscoversTheProvider) {
  testsupport::OIDCProvider provider;
  provider.Start();
  // Read after Start, so that the configured issuer is the address at which the provider really
  // answers.
  Config cfg = SigninConfig(provider.Issuer());
  cfg.OIDCScopes = {"openid", "email"};
  auto auth = newClientAuth(base::Context::Background(), cfg);
  ASSERT_TRUE(auth) << auth.error().message();
  ASSERT_TRUE(auth->OIDCEnabled());
  EXPECT_EQ(auth->oidc->issuer, provider.Issuer());
  EXPECT_EQ(auth->oidc->oauth2.endpoint.token_url, provider.Issuer() + "/token");
  EXPECT_EQ(auth->oidc->oauth2.scopes, cfg.OIDCScopes);
  EXPECT_EQ(auth->oidc->verifier.config().client_id, "store-client");
  EXPECT_FALSE(auth->secure_cookies);
}

TEST(NewClientAuthTest, IssuerMismatchFailsStartUp) {
  testsupport::OIDCProvider provider;
  // The discovery document names another issuer than the one it was fetched from. The two must
  // agree, or start-up fails.
  provider.Update([](auto& k) { k.discovery_issuer = "https://impostor.example"; });
  provider.Start();
  auto auth = newClientAuth(base::Context::Background(), SigninConfig(provider.Issuer()));
  ASSERT_FALSE(auth);
  EXPECT_TRUE(auth.error().message().starts_with("initialize client OIDC provider: "))
      << auth.error().message();
}

TEST(NewClientAuthTest, UnreachableProviderFailsWithinTheDeadline) {
  testsupport::HttpPeer stalled;
  // The answer would come after 30 seconds and the call limit is 400 ms. The bound of 10 seconds
  // below leaves room for a slow machine and still proves that the answer was not waited for.
  stalled.Handle(
      "*", "/.well-known/openid-configuration",
      [](const testsupport::PeerRequest&, testsupport::PeerResponse& w) { w.delay = 30s; });
  stalled.Start();
  auto start = std::chrono::steady_clock::now();
  // No deadline from the caller: the call limit alone ends the wait.
  auto auth = newClientAuth(base::Context::Background(), SigninConfig(stalled.Origin()),
                            oidc::CallLimits{.timeout = 400ms});
  ASSERT_FALSE(auth);
  EXPECT_TRUE(auth.error().Is(base::ErrorKind::DeadlineExceeded)) << auth.error().message();
  EXPECT_TRUE(auth.error().message().starts_with("initialize client OIDC provider: "));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // A refused connection fails at once, too.
  testsupport::HttpPeer closed;
  closed.Start();
  // The origin is taken while the peer runs. After Stop nothing listens on that port, so the
  // connection is refused. This call uses the default limits.
  std::string origin = closed.Origin();
  closed.Stop();
  EXPECT_FALSE(newClientAuth(base::Context::Background(), SigninConfig(origin)));
}

}  // namespace
}  // namespace clientserver
