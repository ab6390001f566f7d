/*
 * Checks a compact token against a set of keys and returns the payload it carries. verifySignature
 * settles the shape, the Base64 of the parts, the header and the algorithm by itself, and only
 * then hands the token to cjose, once for each fitting key until one verifies. No state is kept
 * between calls.
 */
#include "oidc/jws.hpp"

#include <cjose/jws.h>

#include <algorithm>
#include <boost/json/object.hpp>
#include <memory>

#include "base/base64.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"
#include "jsonx/request_body.hpp"

namespace oidc {
namespace {

using JWSPtr = std::unique_ptr<cjose_jws_t, decltype(&cjose_jws_release)>;

// The returned pointer owns the cjose object and releases it on each way out. Call this only after
// the Base64 check in verifySignature.
base::Result<JWSPtr> Import(std::string_view compact) {
  cjose_err err{};
  cjose_jws_t* jws = cjose_jws_import(compact.data(), compact.size(), &err);
  if (!jws) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      std::string("malformed token: ") + (err.message ? err.message : "unknown"));
  }
  return JWSPtr(jws, &cjose_jws_release);
}

struct Header {
  std::string alg;
  std::string kid;
};

// The protected header, read strictly: "alg" a text, "kid" a text when present, and no
// "crit" extensions (none are understood here).
base::Result<Header> ReadHeader(std::string_view compact) {
  // Without a dot, substr would take the whole text; verifySignature has counted the dots before
  // calling, so this is the first part.
  auto decoded = base::Base64URLDecode(compact.substr(0, compact.find('.')));
  if (!decoded) return base::Fail(base::ErrorKind::InvalidArgument, "malformed token header");
  const std::string& text = *decoded;
  auto v = jsonx::ParseValue(text);
  if (!v || !v->is_object()) {
    return base::Fail(base::ErrorKind::InvalidArgument, "malformed token header");
  }
  const auto& o = v->get_object();
  Header h;
  auto alg = o.find("alg");
  if (alg == o.end() || !alg->value().is_string()) {
    return base::Fail(base::ErrorKind::InvalidArgument, "token header names no algorithm");
  }
  h.alg = std::string(alg->value().get_string());
  if (auto kid = o.find("kid"); kid != o.end()) {
    if (!kid->value().is_string()) {
      return base::Fail(base::ErrorKind::InvalidArgument, "token header has a bad key id");
    }
    h.kid = std::string(kid->value().get_string());
  }
  if (o.contains("crit")) {
    return base::Fail(base::ErrorKind::InvalidArgument, "token header has critical extensions");
  }
  return h;
}

}  // namespace

const std::vector<std::string>& supportedSigningAlgorithms() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> algs = {"RS256", "RS384", "RS512",
                                                "PS256", "ES256", "ES384"};
  return algs;
}

base::Result<std::string> verifySignature(std::string_view compact, const KeySet& keys,
                                          const std::vector<std::string>& algorithms) {
  // A signed token has the form "header.payload.signature", hence two dots; the encrypted compact
  // form has four and is refused here.
  if (std::count(compact.begin(), compact.end(), '.') != 2) {
    return base::Fail(base::ErrorKind::InvalidArgument, "malformed token: expected 3 parts");
  }
  // Every part must be strict URL-safe Base64 before the token reaches cjose, whose decoder
  // aborts the process on some malformed text (padding, for one) instead of failing.
  for (const std::string& part : base::Split(compact, '.')) {
    if (!base::Base64URLDecode(part)) {
      return base::Fail(base::ErrorKind::InvalidArgument,
                        "malformed token: a part is not URL-safe Base64");
    }
  }
  auto header = TRY(ReadHeader(compact));
  const std::string& alg = header.alg;
  const std::string& kid = header.kid;
  const auto& supported = supportedSigningAlgorithms();
  // Both lists must hold the name: what this code can check and what the caller allows. Putting
  // "HS256" or "none" into the caller's list therefore does not make it accepted.
  if (alg.empty() || std::find(supported.begin(), supported.end(), alg) == supported.end() ||
      std::find(algorithms.begin(), algorithms.end(), alg) == algorithms.end()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "signing algorithm " + base::Quote(alg) + " is not accepted");
  }
  // Tells the two failures at the end apart: no key fitted, or at least one did and none verified.
  bool tried = false;
  for (const SigningKey& key : keys.keys) {
    // A token without a key id, or with an empty one, is tried against each fitting key. A token
    // that names one passes over keys with another id, and also keys that have none.
    if (!kid.empty() && key.kid != kid) continue;
    if (!key.Fits(alg)) continue;
    tried = true;
    // A fresh import per key: each check starts from the token as received.
    auto jws = TRY(Import(compact));
    cjose_err err{};
    // A failed check moves on to the next key, since several keys can fit the same token.
    if (!cjose_jws_verify(jws.get(), key.jwk.get(), &err)) continue;
    uint8_t* plain = nullptr;
    size_t plain_len = 0;
    if (!cjose_jws_get_plaintext(jws.get(), &plain, &plain_len, &err)) {
      return base::Fail(base::ErrorKind::InvalidArgument, "token payload cannot be read");
    }
    // The plaintext buffer belongs to the cjose object, so the bytes are copied out before jws
    // releases it at the end of this scope. The length is passed along because the payload is not
    // a terminated string.
    return std::string(reinterpret_cast<const char*>(plain), plain_len);
  }
  if (!tried) {
    return base::Fail(base::ErrorKind::NotFound,
                      "no signing key fits algorithm " + base::Quote(alg) +
                          (kid.empty() ? std::string() : " and key id " + base::Quote(kid)));
  }
  return base::Fail(base::ErrorKind::Validation, "signature does not verify");
}

}  // namespace oidc
