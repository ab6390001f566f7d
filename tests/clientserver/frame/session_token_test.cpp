/*
 * Checks the signed-token functions against fixed strings and refusals. A token is the base64url
 * text of a JSON payload, a dot and the base64url text of its signature, so the encoder and
 * decoder are tested first. Known tokens pin the exact bytes: signing and verifying could
 * otherwise change together and still pass a round trip. The refusals also pin the order of the
 * checks, which is the dot, the spelling of the signature, its match and then the payload.
 */
#include "clientserver/frame/session_token.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <set>

#include "jsonx/encode.hpp"

namespace clientserver {
namespace {

// The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, so that row covers both
// characters in which this alphabet differs from plain base64.
TEST(Base64URL, RoundTripAndAlphabet) {
  struct Case {
    std::string raw, encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"\xfb\xff\xbf", "-_-_"},
      {R"({"uid":"u"})", "eyJ1aWQiOiJ1In0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64URLEncode(c.raw), c.encoded);
    auto back = Base64URLDecode(c.encoded);
    ASSERT_TRUE(back) << c.encoded;
    EXPECT_EQ(*back, c.raw);
  }
  // "Z" and "Zm9vY" leave a lone character, whose six bits cannot fill a byte. "Zh" and "Zm9" have
  // unused bits set: h is 33, 100001, and its last four bits must be zero as in g, 100000, so that
  // a byte string has one spelling. The others hold padding or characters outside the alphabet.
  for (std::string bad : {"Zg==", "Zm9v+", "Zm/v", "Z", "Zm9vY", "a b", "Zh", "Zm9"}) {
    auto r = Base64URLDecode(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().message().starts_with("illegal base64 data at input byte "))
        << r.error().message();
  }
}

// Tokens computed independently of this code, so that cookies of other deployments verify.
constexpr const char* kAliceToken =
    "eyJ1aWQiOiJhbGljZSIsIm5hbWUiOiJBbGljZSBcdTAwM2NBXHUwMDNlIiwiZXhwIjoxNzAwMDAwMDAwfQ"
    ".nPBdiN1QHcU9VFVnXlpCGqsDJOmx-8SQxgxQApoyi-M";

TEST(SignedToken, MatchesTheKnownFormat) {
  boost::json::object claims;
  claims["uid"] = "alice";
  claims["name"] = "Alice <A>";
  claims["exp"] = 1700000000;
  EXPECT_EQ(signJSON("s3cret-key", claims), kAliceToken);
  EXPECT_EQ(signJSON("k", R"({"state":"s","nonce":"n","next":"/apps","exp":1})"),
            "eyJzdGF0ZSI6InMiLCJub25jZSI6Im4iLCJuZXh0IjoiL2FwcHMiLCJleHAiOjF9"
            ".NdfwuY5kAEJqhr-Cu6uLGjx64JLTIEyLg0UDd4MNOX0");

  auto v = verifyJSON("s3cret-key", kAliceToken);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->at("uid").as_string(), "alice");
  EXPECT_EQ(v->at("name").as_string(), "Alice <A>");
  EXPECT_EQ(v->at("exp").as_int64(), 1700000000);
}

TEST(SignedToken, SignatureIsFortyThreeCharactersWithoutDots) {
  std::string token = signJSON("key", R"({"uid":"u","exp":2})");
  size_t dot = token.find('.');
  ASSERT_NE(dot, std::string::npos);
  EXPECT_EQ(token.find('.', dot + 1), std::string::npos);
  // 43 characters of six bits hold 258 bits, which is 32 signature bytes and two bits left over.
  EXPECT_EQ(token.size() - dot - 1, 43u);
  EXPECT_EQ(token.find('='), std::string::npos);
}

TEST(SignedToken, Refusals) {
  const std::string good = kAliceToken;
  const size_t dot = good.find('.');
  std::string payload_changed = good;
  payload_changed[3] = payload_changed[3] == 'A' ? 'B' : 'A';
  std::string sig_changed = good;
  sig_changed[dot + 10] = sig_changed[dot + 10] == 'A' ? 'B' : 'A';
  // The last signature character has two unused bits: setting them is another spelling of the
  // same bytes, refused rather than accepted.
  std::string sig_respelled = good;
  // The last character M is 12, 001100, and N is 13, 001101, so only an unused bit differs. It
  // stands at offset 42 of the signature, the number in the expected error.
  sig_respelled.back() = 'N';
  const std::string unsigned_garbage = Base64URLEncode("not json") + "." + good.substr(dot + 1);

  // Dropping the first signature character leaves 42, and the final M then has four unused bits,
  // 1100, hence a base64 error. An empty signature decodes to no bytes and fails the comparison
  // instead.
  struct Case {
    std::string secret, token, want;  // want: exact text, or prefix when ending in "*"
  } cases[] = {
      {"s3cret-key", good.substr(0, dot) + good.substr(dot + 1), "invalid token"},
      {"s3cret-key", "", "invalid token"},
      {"s3cret-key", payload_changed, "invalid signature"},
      {"s3cret-key", sig_changed, "invalid signature"},
      {"s3cret-key", sig_respelled, "illegal base64 data at input byte 42"},
      {"other-key", good, "invalid signature"},
      {"s3cret-key", good.substr(0, dot + 1), "invalid signature"},
      {"s3cret-key", good.substr(0, dot + 1) + good.substr(dot + 2), "illegal base64 data*"},
      {"s3cret-key", good + "=", "illegal base64 data*"},
      {"s3cret-key", good.substr(0, dot) + "." + good.substr(dot + 1) + ".x",
       "illegal base64 data*"},
      // A bad payload is never decoded unless it is signed.
      {"s3cret-key", "!!!." + good.substr(dot + 1), "invalid signature"},
      {"s3cret-key", unsigned_garbage, "invalid signature"},
  };
  for (const auto& c : cases) {
    auto v = verifyJSON(c.secret, c.token);
    ASSERT_FALSE(v) << c.token;
    if (c.want.ends_with("*")) {
      EXPECT_TRUE(v.error().message().starts_with(c.want.substr(0, c.want.size() - 1)))
          << c.token << " gave " << v.error().message();
    } else {
      EXPECT_EQ(v.error().message(), c.want) << c.token;
    }
  }
}

TEST(SignedToken, ErrorsOfASignedPayloadComeThrough) {
  // Correctly signed under "k" (signatures computed independently), bad payloads.
  auto bad_base64 = verifyJSON("k", "a$b.qrFB5m8O40B7NGVB8MoPMluGyxc4vrGJcvEeNMKOy7M");
  ASSERT_FALSE(bad_base64);
  EXPECT_EQ(bad_base64.error().message(), "illegal base64 data at input byte 1");

  // Zg decodes to f, which is no JSON. The parser's wording is left open; the error must only not
  // blame the signature.
  auto not_json = verifyJSON("k", "Zg.wZF-PSwDhCmGAdM4bpt9Y5V3FkXx5FXkYtoZtgNbfQs");
  ASSERT_FALSE(not_json);
  EXPECT_NE(not_json.error().message(), "invalid signature");

  auto trailing = verifyJSON("k", "eyJ1aWQiOiJ1In0x.fKJ2iw78ws47tBfKSB73jOTKyvTUelmyppKgTLYxwIY");
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().message(), "invalid signature");
}

TEST(SignedToken, RoundTripOfAnyPayload) {
  for (std::string json :
       {std::string(R"({"uid":"u","exp":1})"), std::string("{}"),
        std::string(R"({"s":"中文 \u2028 <>&"})"), std::string(5000, ' ') + "1"}) {
    std::string token = signJSON("secret", json);
    auto v = verifyJSON("secret", token);
    ASSERT_TRUE(v) << json;
    // Both sides are encoded again, since the whitespace and escapes of the signed text do not
    // survive parsing. The last payload is a bare number, so a value need not be an object.
    EXPECT_EQ(jsonx::Encode(*v), jsonx::Encode(boost::json::parse(json)));
  }
}

TEST(RandomClientToken, ThirtyTwoLowerHexDigitsEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string t = randomClientToken();
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  // 32 hex digits are 128 bits, so a repeat among 20 random tokens is practically impossible.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace clientserver
