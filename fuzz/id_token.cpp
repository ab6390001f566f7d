// The ID-token verifier: the compact token's form and protected header, the signature check
// against the provider's keys, and the claim checks. The first byte picks what the rest is:
//   0  a whole token, checked against the key set;
//   1  a payload, whose claims are checked;
//   2  a protected header and a payload, split at the first zero byte, sent with a bad signature;
//   3  a payload signed here with the key set's key: it must verify and come back unchanged.
#include "oidc/id_token.hpp"

#include <cjose/base64.h>
#include <cjose/header.h>
#include <cjose/jwk.h>
#include <cjose/jws.h>
#include <cjose/util.h>

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/check.hpp"
#include "oidc/jws.hpp"

namespace {

constexpr int64_t kNow = 1700000000;

struct Keys {
  cjose_jwk_t* signer = nullptr;
  oidc::KeySet set;
  oidc::VerifierConfig config;
};

const Keys& TheKeys() {
  static const Keys* keys = [] {
    auto* k = new Keys();
    cjose_err err{};
    k->signer = cjose_jwk_create_EC_random(CJOSE_JWK_EC_P_256, &err);
    FUZZ_CHECK(k->signer != nullptr);
    FUZZ_CHECK(cjose_jwk_set_kid(k->signer, "k1", 2, &err));
    char* pub = cjose_jwk_to_json(k->signer, false, &err);
    FUZZ_CHECK(pub != nullptr);
    boost::json::object doc;
    doc["keys"] = boost::json::array{boost::json::parse(pub)};
    cjose_get_dealloc()(pub);
    auto set = oidc::parseKeySet(doc);
    FUZZ_CHECK(set.has_value() && set->keys.size() == 1);
    k->set = std::move(*set);
    k->config.issuer = "https://id.example";
    k->config.client_id = "store-client";
    k->config.algorithms = oidc::supportedSigningAlgorithms();
    return k;
  }();
  return *keys;
}

std::string Base64URL(std::string_view bytes) {
  char* out = nullptr;
  size_t len = 0;
  cjose_err err{};
  FUZZ_CHECK(cjose_base64url_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    &out, &len, &err));
  std::string s(out, len);
  cjose_get_dealloc()(out);
  return s;
}

std::string Sign(std::string_view payload) {
  cjose_err err{};
  cjose_header_t* header = cjose_header_new(&err);
  FUZZ_CHECK(header != nullptr);
  FUZZ_CHECK(cjose_header_set(header, CJOSE_HDR_ALG, CJOSE_HDR_ALG_ES256, &err));
  FUZZ_CHECK(cjose_header_set(header, CJOSE_HDR_KID, "k1", &err));
  cjose_jws_t* jws =
      cjose_jws_sign(TheKeys().signer, header, reinterpret_cast<const uint8_t*>(payload.data()),
                     payload.size(), &err);
  cjose_header_release(header);
  FUZZ_CHECK(jws != nullptr);
  const char* compact = nullptr;
  FUZZ_CHECK(cjose_jws_export(jws, &compact, &err));
  std::string out(compact);
  cjose_jws_release(jws);
  return out;
}

void CheckClaims(std::string_view payload) {
  const Keys& keys = TheKeys();
  auto token = oidc::checkIDTokenClaims(payload, keys.config, kNow);
  if (!token) {
    FUZZ_CHECK(!token.error().message().empty());
    return;
  }
  // What passes was issued by the issuer for this client and has not expired.
  FUZZ_CHECK(token->issuer == keys.config.issuer);
  bool for_us = false;
  for (const auto& a : token->audience) for_us = for_us || a == keys.config.client_id;
  FUZZ_CHECK(for_us);
  FUZZ_CHECK(token->expiry >= kNow - keys.config.clock_skew.count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Keys& keys = TheKeys();
  std::string_view rest = fuzz::Text(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto payload = oidc::verifySignature(rest, keys.set, keys.config.algorithms);
      // Nobody but the key's holder makes a signature that verifies.
      FUZZ_CHECK(!payload.has_value());
      break;
    }
    case 1:
      CheckClaims(rest);
      break;
    case 2: {
      size_t zero = rest.find('\0');
      std::string_view header = rest.substr(0, zero);
      std::string_view payload = zero == std::string_view::npos ? "" : rest.substr(zero + 1);
      std::string token = Base64URL(header) + "." + Base64URL(payload) + "." + Base64URL("sig");
      FUZZ_CHECK(!oidc::verifySignature(token, keys.set, keys.config.algorithms));
      break;
    }
    case 3: {
      auto payload = oidc::verifySignature(Sign(rest), keys.set, keys.config.algorithms);
      FUZZ_CHECK(payload.has_value() && *payload == rest);
      CheckClaims(*payload);
      break;
    }
  }
  return 0;
}
