/*
 * Checks ID token verification in layers: the signature against a key set, the claims against a
 * configuration, and IDTokenVerifier, which joins both and fetches its keys over HTTP. The lower
 * layers are called directly with the keys and the time passed in, so their results are fixed. The
 * verifier tests run against KeyServer, whose keys can be swapped and whose request count reveals
 * when keys are fetched again. Tokens for the verifier carry an expiry taken from the real clock,
 * because Verify is given no time.
 */
#include "oidc/id_token.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>

#include "oidc/fetch.hpp"
#include "oidc/jws.hpp"
#include "oidc/provider.hpp"
#include "support/http_peer.hpp"
#include "support/oidc_provider.hpp"

namespace oidc {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using testsupport::HttpPeer;
using testsupport::PeerRequest;
using testsupport::PeerResponse;
using testsupport::TestSigningKey;

// Wraps the keys in a "keys" list and runs them through parseKeySet, so the signature tests use
// keys as the parser yields them, not hand-built ones.
KeySet KeysOf(std::vector<json::object> jwks) {
  json::array arr;
  for (auto& k : jwks) arr.push_back(std::move(k));
  auto set = parseKeySet(json::object{{"keys", arr}});
  EXPECT_TRUE(set);
  return *set;
}

// There is no "exp" or "aud" here: verifySignature judges the signature and leaves the claims to
// checkIDTokenClaims.
const json::object kClaims{{"iss", "https://id.example"}, {"sub", "u1"}};

TEST(SignatureTest, EachSupportedAlgorithmVerifies) {
  for (const std::string alg : {"RS256", "RS384", "RS512", "PS256", "ES256", "ES384"}) {
    TestSigningKey key = TestSigningKey::Make(alg, "k-" + alg);
    KeySet keys = KeysOf({key.PublicJWK()});
    auto payload = verifySignature(key.Sign(kClaims), keys, supportedSigningAlgorithms());
    ASSERT_TRUE(payload) << alg << ": " << payload.error().message();
    // The payload comes back as the signed text itself, which checkIDTokenClaims can then take as
    // its input.
    EXPECT_EQ(*payload, json::serialize(kClaims)) << alg;
  }
}

TEST(SignatureTest, RefusedTokens) {
  TestSigningKey rsa = TestSigningKey::Make("RS256", "k1");
  // It shares the key id "k1" with rsa but is a different key, so the lookup succeeds and the
  // signature check has to refuse the token.
  TestSigningKey other = TestSigningKey::Make("RS256", "k1", 1);
  TestSigningKey ec384 = TestSigningKey::Make("ES384", "k1");
  json::object rsa_jwk = rsa.PublicJWK();
  KeySet keys = KeysOf({rsa_jwk});
  const auto& all = supportedSigningAlgorithms();

  std::string good = rsa.Sign(kClaims);
  std::string tampered = good;
  // The offset lands on the third payload character. The payload starts with {"i, encoded as
  // "eyJp", so "J" becomes "K": still a legal character, which lets the token decode and fail on
  // its signature.
  tampered[good.find('.') + 3] ^= 1;  // one payload character changed

  // The key material is unchanged and would verify the token, so "use" alone must rule the key
  // out. The RS384 copy below does the same with "alg".
  json::object enc_jwk = rsa_jwk;
  enc_jwk["use"] = "enc";
  json::object rs384_jwk = rsa_jwk;
  rs384_jwk["alg"] = "RS384";
  // A JWS header listed in "crit" must be understood by the receiver or the token refused. This
  // token is properly signed, so the signature cannot be what fails.
  json::object crit_header{{"alg", "RS256"}, {"kid", "k1"}, {"crit", json::array{"exp"}}};
  TestSigningKey es256 = TestSigningKey::Make("ES256", "k1");

  struct Case {
    const char* name;
    std::string token;
    KeySet keys;
    // The list accepted by the caller decides, not what the library supports: an RS384 token is
    // refused when only RS256 is listed.
    std::vector<std::string> algorithms;
    // The kinds separate the stages: InvalidArgument for a token refused by its form, header or
    // algorithm, NotFound when no key in the set fits, and Validation when a key fits but the
    // signature does not match.
    base::ErrorKind kind;
  };
  const Case cases[] = {
      {"alg none", testsupport::UnsignedToken(kClaims), keys, all,
       base::ErrorKind::InvalidArgument},
      // HMAC keyed with the public key's own text: the classic algorithm confusion.
      {"HS256 keyed by the public key",
       testsupport::HS256Token(kClaims, json::serialize(rsa_jwk), "k1"), keys, all,
       base::ErrorKind::InvalidArgument},
      {"algorithm not accepted",
       TestSigningKey::Make("RS384", "k1").Sign(kClaims),
       keys,
       {"RS256"},
       base::ErrorKind::InvalidArgument},
      {"signed by another key", other.Sign(kClaims), keys, all, base::ErrorKind::Validation},
      {"payload changed", tampered, keys, all, base::ErrorKind::Validation},
      {"unknown key id", TestSigningKey::Make("RS256", "k2").Sign(kClaims), keys, all,
       base::ErrorKind::NotFound},
      {"curve does not fit", es256.Sign(kClaims), KeysOf({ec384.PublicJWK()}), all,
       base::ErrorKind::NotFound},
      {"key for encryption only", good, KeysOf({enc_jwk}), all, base::ErrorKind::NotFound},
      {"key declares another algorithm", good, KeysOf({rs384_jwk}), all, base::ErrorKind::NotFound},
      {"critical header", rsa.SignWithHeader(crit_header, kClaims), keys, all,
       base::ErrorKind::InvalidArgument},
      {"two parts", "abc.def", keys, all, base::ErrorKind::InvalidArgument},
      {"garbage", "a.b.c", keys, all, base::ErrorKind::InvalidArgument},
      // Padding once made the token decoder abort the whole process.
      {"padded header", std::string(good).insert(good.find('.'), "=="), keys, all,
       base::ErrorKind::InvalidArgument},
      {"padded signature", good + "=", keys, all, base::ErrorKind::InvalidArgument},
      {"header of padding", "eyJhbGciOiJub======.eyJ9.", keys, all,
       base::ErrorKind::InvalidArgument},
  };
  for (const Case& c : cases) {
    auto payload = verifySignature(c.token, c.keys, c.algorithms);
    // ASSERT rather than EXPECT, since the next line reads the error and a verified token has
    // none.
    ASSERT_FALSE(payload) << c.name;
    EXPECT_EQ(payload.error().kind(), c.kind) << c.name << ": " << payload.error().message();
  }
}

TEST(SignatureTest, TokenWithoutKeyIdTriesEveryFittingKey) {
  TestSigningKey a = TestSigningKey::Make("RS256", "");
  TestSigningKey b = TestSigningKey::Make("RS256", "", 1);
  json::object ja = a.PublicJWK(), jb = b.PublicJWK();
  // With the key ids gone from the set as well, neither side offers a hint about which key to use.
  ja.erase("kid");
  jb.erase("kid");
  KeySet keys = KeysOf({ja, jb});
  // The token is signed by the second key, so a failure with the first must not end the search.
  EXPECT_TRUE(verifySignature(b.Sign(kClaims), keys, {"RS256"}));
}

TEST(KeySetTest, SkipsKeysThatCannotSign) {
  // Of the four entries only the EC key can be used. The symmetric key, the RSA key lacking its
  // exponent and the bare number are dropped one by one without failing the set.
  auto set = parseKeySet(
      json::object{{"keys", json::array{json::object{{"kty", "oct"}, {"k", "c2VjcmV0"}},
                                        json::object{{"kty", "RSA"}, {"n", "AQAB"}},  // no exponent
                                        TestSigningKey::Make("ES256", "ec").PublicJWK(), 5}}});
  ASSERT_TRUE(set);
  ASSERT_EQ(set->keys.size(), 1u);
  EXPECT_EQ(set->keys[0].kid, "ec");
  // A "keys" member that is not a list fails the whole set, unlike a bad entry inside the list.
  EXPECT_FALSE(parseKeySet(json::object{{"keys", "none"}}));
}

TEST(ClaimsTest, Table) {
  // A fixed time is passed to the check, so the outcome does not depend on when the test runs.
  const int64_t now = 1'700'000'000;
  VerifierConfig config;
  config.issuer = "https://id.example";
  config.client_id = "app";
  // The skew loosens both ends. An expiry of now - 20 passes because 20 is within 30, while now -
  // 120 fails; likewise "nbf" at now + 20 passes and at now + 120 fails.
  config.clock_skew = 30s;
  json::object base{{"iss", "https://id.example"},
                    {"aud", "app"},
                    {"sub", "u1"},
                    {"exp", now + 60},
                    {"nonce", "n1"}};
  struct Case {
    const char* name;
    std::function<void(json::object&)> change;
    bool ok;
  };
  // Issuers compare as exact text, so one added slash is enough to refuse a token. The base claims
  // have no "iat" and pass, yet an "iat" of the wrong type is refused: optional does not mean
  // unchecked.
  const Case cases[] = {
      {"valid", [](json::object&) {}, true},
      {"other issuer", [](json::object& c) { c["iss"] = "https://id.example/"; }, false},
      {"no issuer", [](json::object& c) { c.erase("iss"); }, false},
      {"audience list holding the client",
       [](json::object& c) {
         // One matching entry is enough, wherever it stands in the list.
         c["aud"] = json::array{"other", "app"};
       },
       true},
      {"audience list without the client", [](json::object& c) { c["aud"] = json::array{"other"}; },
       false},
      {"other audience", [](json::object& c) { c["aud"] = "other"; }, false},
      {"no audience", [](json::object& c) { c.erase("aud"); }, false},
      {"audience a number", [](json::object& c) { c["aud"] = 1; }, false},
      {"audience list with a number",
       [](json::object& c) {
         // The client is listed, but an entry that is not text still refuses the whole audience.
         c["aud"] = json::array{"app", 1};
       },
       false},
      {"no expiry", [](json::object& c) { c.erase("exp"); }, false},
      {"expiry a text", [](json::object& c) { c["exp"] = "soon"; }, false},
      {"expired long ago", [=](json::object& c) { c["exp"] = now - 120; }, false},
      {"expired within the skew", [=](json::object& c) { c["exp"] = now - 20; }, true},
      {"expiry with a fraction", [=](json::object& c) { c["exp"] = double(now) + 0.5; }, true},
      {"not valid yet", [=](json::object& c) { c["nbf"] = now + 120; }, false},
      {"valid from within the skew", [=](json::object& c) { c["nbf"] = now + 20; }, true},
      {"subject a number", [](json::object& c) { c["sub"] = 42; }, false},
      {"nonce a number", [](json::object& c) { c["nonce"] = 42; }, false},
      {"issued-at a text", [](json::object& c) { c["iat"] = "x"; }, false},
  };
  for (const Case& c : cases) {
    json::object claims = base;
    c.change(claims);
    // The claims are serialized because the function takes the payload as text and does its own
    // parsing.
    auto t = checkIDTokenClaims(json::serialize(claims), config, now);
    EXPECT_EQ(t.has_value(), c.ok) << c.name << (t ? "" : ": " + t.error().message());
  }
  auto t = checkIDTokenClaims(json::serialize(base), config, now);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->subject, "u1");
  EXPECT_EQ(t->nonce, "n1");
  // The reported expiry is the value from the token, without the 30 s of skew added.
  EXPECT_EQ(t->expiry, now + 60);
  // Valid JSON that is not an object is refused too.
  EXPECT_FALSE(checkIDTokenClaims("[1]", config, now));
}

// A key-set endpoint whose keys a test can swap.
struct KeyServer {
  HttpPeer peer;
  // Guards jwks, which the handler reads while answering and Set replaces from the test.
  std::mutex mu;
  std::vector<json::object> jwks;

  KeyServer() {
    // The handler holds a pointer to this object, so the object must stay where it was built; the
    // mutex member already rules out copying and moving it. The keys are read per request, so a
    // Set shows up in the next fetch.
    peer.Handle("GET", "/jwks", [this](const PeerRequest&, PeerResponse& w) {
      std::lock_guard lock(mu);
      json::array arr;
      for (const auto& k : jwks) arr.push_back(k);
      w.SetHeader("Content-Type", "application/json");
      w.body = json::serialize(json::object{{"keys", arr}});
    });
    peer.Start();
  }
  void Set(std::vector<json::object> keys) {
    std::lock_guard lock(mu);
    jwks = std::move(keys);
  }
  // This is the peer's whole request count. It stands for key fetches because the tests ask this
  // peer for nothing else.
  size_t Fetches() const { return peer.RequestCount(); }
};

// The issuer and client id match FreshClaims, so a token fails only for the reason a test
// introduces.
IDTokenVerifier MakeVerifier(KeyServer& server) {
  auto keys =
      std::make_shared<RemoteKeySet>(newProviderClient({}), server.peer.URL("/jwks"), CallLimits{});
  VerifierConfig config;
  config.issuer = "https://id.example";
  config.client_id = "app";
  config.algorithms = supportedSigningAlgorithms();
  return IDTokenVerifier(keys, config);
}

// Uses the system clock because "exp" counts seconds since the epoch, and leaves 300 s so that a
// token does not expire during a test.
json::object FreshClaims() {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return json::object{
      {"iss", "https://id.example"}, {"aud", "app"}, {"sub", "u1"}, {"exp", now + 300}};
}

TEST(VerifierTest, KeysAreFetchedOnceAndAgainAfterRotation) {
  KeyServer server;
  TestSigningKey first = TestSigningKey::Make("RS256", "first");
  TestSigningKey second = TestSigningKey::Make("ES256", "second");
  server.Set({first.PublicJWK()});
  IDTokenVerifier verifier = MakeVerifier(server);
  auto ctx = base::Context::Background();

  ASSERT_TRUE(verifier.Verify(ctx, first.Sign(FreshClaims())));
  ASSERT_TRUE(verifier.Verify(ctx, first.Sign(FreshClaims())));
  // The second token was checked with the keys already held.
  EXPECT_EQ(server.Fetches(), 1u);

  // The old key is replaced, not joined. The id "second" is unknown to the keys held, which makes
  // the verifier fetch again: 1 + 1 = 2.
  server.Set({second.PublicJWK()});
  auto t = verifier.Verify(ctx, second.Sign(FreshClaims()));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->subject, "u1");
  EXPECT_EQ(server.Fetches(), 2u);
}

TEST(VerifierTest, BadSignatureFetchesOnceMoreThenFails) {
  KeyServer server;
  TestSigningKey key = TestSigningKey::Make("RS256", "k");
  TestSigningKey other = TestSigningKey::Make("RS256", "k", 1);
  server.Set({key.PublicJWK()});
  IDTokenVerifier verifier = MakeVerifier(server);
  auto ctx = base::Context::Background();
  ASSERT_TRUE(verifier.Verify(ctx, key.Sign(FreshClaims())));
  // The id "k" matches the key held but the signature does not. A provider might have replaced a
  // key under the same id, so the verifier fetches once more before it gives up.
  auto bad = verifier.Verify(ctx, other.Sign(FreshClaims()));
  ASSERT_FALSE(bad);
  EXPECT_EQ(server.Fetches(), 2u);
  // A refused algorithm never costs a fetch.
  EXPECT_FALSE(verifier.Verify(ctx, testsupport::UnsignedToken(FreshClaims())));
  EXPECT_EQ(server.Fetches(), 2u);
}

TEST(VerifierTest, ClaimsAreCheckedAfterTheSignature) {
  KeyServer server;
  TestSigningKey key = TestSigningKey::Make("RS256", "k");
  server.Set({key.PublicJWK()});
  IDTokenVerifier verifier = MakeVerifier(server);
  json::object claims = FreshClaims();
  // Everything else in the token is good, including its signature, so an error that mentions the
  // audience shows that the signature stage was passed.
  claims["aud"] = "someone-else";
  auto t = verifier.Verify(base::Context::Background(), key.Sign(claims));
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().message().find("audience"), std::string::npos) << t.error().message();
}

}  // namespace
}  // namespace oidc
