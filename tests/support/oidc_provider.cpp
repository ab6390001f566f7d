/*
 * Plays an OpenID provider over HTTP: it signs tokens with OpenSSL keys and answers each endpoint
 * according to the current knobs. An authorization request leaves a grant under a new code; the
 * token request redeems that code for an ID token carrying the grant's nonce, and leaves an access
 * token that the user-info request looks up. Handlers run on the peer's connection threads, so
 * knobs, codes and access tokens are touched only under one mutex. That mutex is not recursive,
 * which decides where the token path takes and releases it.
 */
#include "support/oidc_provider.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <boost/json/serialize.hpp>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "base/base64.hpp"
#include "base/strings.hpp"

namespace testsupport {
namespace {

namespace json = boost::json;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("openssl: ") + what);
}

EVP_PKEY* Pkey(const std::shared_ptr<void>& p) {
  return static_cast<EVP_PKEY*>(p.get());
}

// Returns the value as big-endian bytes. With pad above 0 the result has exactly that width, zeros
// in front, as EC coordinates need: one that happens to start with a zero byte would otherwise
// come out short. With pad 0 there are no leading zeros, so an RSA exponent of 65537 gives the
// three bytes 01 00 01.
std::string BigNumParam(EVP_PKEY* pkey, const char* name, int pad) {
  BIGNUM* bn = nullptr;
  Check(EVP_PKEY_get_bn_param(pkey, name, &bn) == 1, "get key parameter");
  int len = pad > 0 ? pad : BN_num_bytes(bn);
  std::string out(static_cast<size_t>(len), '\0');
  BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), len);
  BN_free(bn);
  return out;
}

const EVP_MD* Digest(std::string_view alg) {
  if (alg.ends_with("384")) return EVP_sha384();
  if (alg.ends_with("512")) return EVP_sha512();
  return EVP_sha256();
}

// Any name other than ES256 and ES384 gets an RSA key, so the RS and PS algorithms differ only in
// how they sign.
std::shared_ptr<void> Generate(const std::string& alg) {
  EVP_PKEY* pkey = nullptr;
  if (alg == "ES256") {
    pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  } else if (alg == "ES384") {
    pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  } else {
    // The bit count travels as a C variadic argument that OpenSSL reads as size_t, so the cast
    // must stay.
    pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  }
  Check(pkey != nullptr, "key generation");
  return std::shared_ptr<void>(pkey, [](void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(p)); });
}

std::string EncodePart(const json::object& o) {
  return Base64URL(json::serialize(o));
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void JSONAnswer(PeerResponse& w, int status, const json::value& v) {
  w.status = status;
  w.SetHeader("Content-Type", "application/json");
  w.body = json::serialize(v);
}

}  // namespace

std::string Base64URL(std::string_view bytes) {
  return base::Base64URLEncode(bytes);
}

// The cache is keyed by algorithm and slot, not by key id, so two ids can name the same key. The
// lock is held during generation, which makes a second caller wait instead of making a different
// key. If generation throws, the entry stays null and the next call tries again.
TestSigningKey TestSigningKey::Make(std::string alg, std::string kid, int slot) {
  static std::mutex mu;
  static std::map<std::pair<std::string, int>, std::shared_ptr<void>> made;
  TestSigningKey k;
  {
    std::lock_guard lock(mu);
    auto& p = made[{alg, slot}];
    if (!p) p = Generate(alg);
    k.pkey_ = p;
  }
  k.alg_ = std::move(alg);
  k.kid_ = std::move(kid);
  return k;
}

json::object TestSigningKey::PublicJWK() const {
  json::object jwk;
  EVP_PKEY* pkey = Pkey(pkey_);
  if (alg_.starts_with("ES")) {
    int size = alg_ == "ES256" ? 32 : 48;
    jwk["kty"] = "EC";
    jwk["crv"] = alg_ == "ES256" ? "P-256" : "P-384";
    jwk["x"] = Base64URL(BigNumParam(pkey, OSSL_PKEY_PARAM_EC_PUB_X, size));
    jwk["y"] = Base64URL(BigNumParam(pkey, OSSL_PKEY_PARAM_EC_PUB_Y, size));
  } else {
    jwk["kty"] = "RSA";
    jwk["n"] = Base64URL(BigNumParam(pkey, OSSL_PKEY_PARAM_RSA_N, 0));
    jwk["e"] = Base64URL(BigNumParam(pkey, OSSL_PKEY_PARAM_RSA_E, 0));
  }
  jwk["kid"] = kid_;
  jwk["use"] = "sig";
  jwk["alg"] = alg_;
  return jwk;
}

std::string TestSigningKey::Sign(const json::object& claims) const {
  json::object header{{"alg", alg_}, {"typ", "JWT"}};
  if (!kid_.empty()) header["kid"] = kid_;
  return SignWithHeader(header, claims);
}

// The key's own algorithm picks the digest and padding; the header is written as given and never
// compared with it, so a test can sign a token whose header claims something else.
std::string TestSigningKey::SignWithHeader(const json::object& header,
                                           const json::object& claims) const {
  std::string input = EncodePart(header) + "." + EncodePart(claims);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  // The context returned in pctx belongs to md and is freed with it.
  Check(EVP_DigestSignInit(md, &pctx, Digest(alg_), nullptr, Pkey(pkey_)) == 1, "sign init");
  if (alg_.starts_with("PS")) {
    Check(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1, "pss padding");
    // JWA wants a PSS salt as long as the digest, 32 bytes for PS256.
    Check(EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1, "pss salt");
  }
  size_t len = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  // Without an output buffer this call only reports the largest possible size. The second call
  // sets the real length, which for a DER-encoded ECDSA signature can be smaller, hence the
  // resize.
  Check(EVP_DigestSign(md, nullptr, &len, data, input.size()) == 1, "sign size");
  std::string sig(len, '\0');
  Check(EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len, data,
                       input.size()) == 1,
        "sign");
  sig.resize(len);
  EVP_MD_CTX_free(md);
  if (alg_.starts_with("ES")) {
    // JWS carries the two ECDSA numbers side by side, not the DER sequence.
    int size = alg_ == "ES256" ? 32 : 48;
    // The parser advances the pointer it is given, so it gets a separate one.
    const auto* p = reinterpret_cast<const unsigned char*>(sig.data());
    ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
    Check(es != nullptr, "ecdsa signature");
    std::string raw(static_cast<size_t>(2 * size), '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // Each number is padded to the full width, so an ES256 signature is 64 bytes, with the second
    // number starting at offset 32 even when the first is short.
    BN_bn2binpad(ECDSA_SIG_get0_r(es), out, size);
    BN_bn2binpad(ECDSA_SIG_get0_s(es), out + size, size);
    ECDSA_SIG_free(es);
    sig = raw;
  }
  return input + "." + Base64URL(sig);
}

std::string UnsignedToken(const json::object& claims) {
  return EncodePart(json::object{{"alg", "none"}, {"typ", "JWT"}}) + "." + EncodePart(claims) + ".";
}

std::string HS256Token(const json::object& claims, std::string_view secret, std::string_view kid) {
  json::object header{{"alg", "HS256"}, {"typ", "JWT"}};
  if (!kid.empty()) header["kid"] = kid;
  std::string input = EncodePart(header) + "." + EncodePart(claims);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
  return input + "." + Base64URL(std::string_view(reinterpret_cast<const char*>(mac), len));
}

// For example, "a%2Fb+c%zz" becomes "a/b c%zz": a percent sign without two hex digits after it is
// copied, and so are the characters that follow.
std::string FormDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::map<std::string, std::string> ParseFormValues(std::string_view text) {
  std::map<std::string, std::string> out;
  // Splitting comes before decoding, so an escaped "&" or "=" stays inside its value. "a=1&a=2&b"
  // gives a as "1" and b as an empty string.
  for (const std::string& pair : base::Split(text, '&')) {
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key = FormDecode(std::string_view(pair).substr(0, eq));
    std::string value = eq == std::string::npos ? "" : FormDecode(pair.substr(eq + 1));
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

OIDCProvider::OIDCProvider(OIDCProviderOptions options)
    : options_(std::move(options)),
      key_(TestSigningKey::Make("RS256", "test-key-1")),
      other_key_(TestSigningKey::Make("RS256", "test-key-1", 1)) {
  peer_.Handle("GET", "/.well-known/openid-configuration",
               [this](const PeerRequest& r, PeerResponse& w) { Discovery(r, w); });
  peer_.Handle("GET", "/jwks", [this](const PeerRequest& r, PeerResponse& w) { Keys(r, w); });
  peer_.Handle("GET", "/authorize",
               [this](const PeerRequest& r, PeerResponse& w) { Authorize(r, w); });
  peer_.Handle("POST", "/token",
               [this](const PeerRequest& r, PeerResponse& w) { TokenEndpoint(r, w); });
  peer_.Handle("GET", "/userinfo",
               [this](const PeerRequest& r, PeerResponse& w) { UserInfo(r, w); });
}

// The peer has to stop here, before the members go: the mutex, knobs and token maps are declared
// after it and so are destroyed first, while a handler could still be using them.
OIDCProvider::~OIDCProvider() {
  peer_.Stop();
}

void OIDCProvider::Start() {
  peer_.Start();
}

void OIDCProvider::Stop() {
  peer_.Stop();
}

std::string OIDCProvider::Issuer() const {
  return peer_.Origin();
}

// The callback runs with the mutex held, so it must not call Update or MakeIDToken, which would
// lock it again. In return, a handler never sees a half-made change.
void OIDCProvider::Update(const std::function<void(Knobs&)>& change) {
  std::lock_guard lock(mu_);
  change(knobs_);
}

size_t OIDCProvider::Count(std::string_view path) const {
  size_t n = 0;
  for (const auto& r : peer_.Requests()) n += r.path == path ? 1 : 0;
  return n;
}

void OIDCProvider::Discovery(const PeerRequest&, PeerResponse& w) {
  std::lock_guard lock(mu_);
  std::string issuer = Issuer();
  json::object doc{
      {"issuer", knobs_.discovery_issuer.empty() ? issuer : knobs_.discovery_issuer},
      {"authorization_endpoint", issuer + "/authorize"},
      {"token_endpoint", issuer + "/token"},
      {"jwks_uri", issuer + "/jwks"},
      {"response_types_supported", json::array{"code"}},
      {"subject_types_supported", json::array{"public"}},
      {"id_token_signing_alg_values_supported", json::array{"RS256"}},
  };
  if (knobs_.userinfo_endpoint) doc["userinfo_endpoint"] = issuer + "/userinfo";
  // Laid on last, so an extra member can also replace a standard one.
  for (const auto& m : knobs_.discovery_extra) doc[m.key()] = m.value();
  JSONAnswer(w, 200, doc);
}

void OIDCProvider::Keys(const PeerRequest&, PeerResponse& w) {
  JSONAnswer(w, 200, json::object{{"keys", json::array{key_.PublicJWK()}}});
}

void OIDCProvider::Authorize(const PeerRequest& r, PeerResponse& w) {
  auto q = ParseFormValues(r.query);
  // Looking up an absent name yields an empty string, so missing parameters fail here too. The
  // answer is a plain 400, not a redirect, because the client or its return address is not
  // established yet.
  if (q["response_type"] != "code" || q["client_id"] != options_.client_id ||
      q["redirect_uri"].empty()) {
    w.status = 400;
    w.body = "bad authorization request\n";
    return;
  }
  std::string back = q["redirect_uri"];
  // A return address that already has a query is extended: "/cb?x=1" becomes
  // "/cb?x=1&code=code-1&state=s" for the first code and state "s".
  back.push_back(back.find('?') == std::string::npos ? '?' : '&');
  std::lock_guard lock(mu_);
  if (!knobs_.authorize_error.empty()) {
    back += "error=" + knobs_.authorize_error + "&state=" + q["state"];
  } else {
    std::string code = "code-" + std::to_string(++next_code_);
    // Kept for the token request, which must repeat the same redirect URI and gets this nonce in
    // its ID token.
    codes_[code] = Grant{q["nonce"], q["redirect_uri"]};
    back += "code=" + code + "&state=" + q["state"];
  }
  w.Redirect(302, back);
}

// Any mode other than "post" means the Basic header, and credentials sent the other way don't
// count. It reads only the options, so it needs no lock.
bool OIDCProvider::ClientAuthenticated(const PeerRequest& r,
                                       const std::map<std::string, std::string>& form,
                                       const std::string& how) const {
  if (how == "post") {
    auto id = form.find("client_id");
    auto secret = form.find("client_secret");
    return id != form.end() && secret != form.end() && id->second == options_.client_id &&
           secret->second == options_.client_secret;
  }
  std::string auth = r.Header("Authorization");
  if (!auth.starts_with("Basic ")) return false;
  // Text that doesn't decode turns into an empty string, which has no colon and is refused below.
  std::string pair = base::Base64StdDecode(auth.substr(6)).value_or("");
  auto colon = pair.find(':');
  if (colon == std::string::npos) return false;
  // OAuth form-encodes the id and secret before joining them, so the split at the first colon
  // comes before decoding; a colon inside the id arrives as %3A.
  return FormDecode(pair.substr(0, colon)) == options_.client_id &&
         FormDecode(pair.substr(colon + 1)) == options_.client_secret;
}

// Takes the mutex itself, so callers must not hold it.
std::string OIDCProvider::MakeIDToken(std::string_view nonce) const {
  int64_t now = Now();
  json::object claims{{"iss", Issuer()}, {"aud", options_.client_id},
                      {"sub", "user-1"}, {"exp", now + 300},
                      {"iat", now},      {"nonce", nonce}};
  std::lock_guard lock(mu_);
  // Dropping comes before overlaying: a claim named in both knobs ends up present with the knob's
  // value.
  for (const auto& name : knobs_.drop_claims) claims.erase(name);
  for (const auto& m : knobs_.claims) claims[m.key()] = m.value();
  return (knobs_.sign_with_other_key ? other_key_ : key_).Sign(claims);
}

void OIDCProvider::TokenEndpoint(const PeerRequest& r, PeerResponse& w) {
  auto form = ParseFormValues(r.body);
  Grant grant;
  std::string how;
  {
    std::lock_guard lock(mu_);
    how = knobs_.token_auth;
    // The forced failure comes before the code is looked up, so the code remains usable once the
    // knob is back at 200.
    if (knobs_.token_status != 200) {
      JSONAnswer(w, knobs_.token_status, json::object{{"error", "server_error"}});
      return;
    }
    auto it = codes_.find(form["code"]);
    if (form["grant_type"] != "authorization_code" || it == codes_.end() ||
        it->second.redirect_uri != form["redirect_uri"]) {
      JSONAnswer(w, 400, json::object{{"error", "invalid_grant"}});
      return;
    }
    grant = it->second;
    // Lookup and removal share one lock, so two requests can't both redeem a code. The client is
    // checked afterwards, so wrong credentials use the code up as well.
    codes_.erase(it);  // a code is good for one exchange
  }
  if (!ClientAuthenticated(r, form, how)) {
    JSONAnswer(w, 401, json::object{{"error", "invalid_client"}});
    return;
  }
  // Called between the two locked sections because MakeIDToken locks the same mutex.
  std::string id_token = MakeIDToken(grant.nonce);
  std::lock_guard lock(mu_);
  std::string access = "access-" + std::to_string(next_code_) + "-" + grant.nonce;
  json::object claims_sub = knobs_.claims;
  // Remembers the subject so user-info agrees with an overridden ID token; a "sub" that isn't a
  // string falls back to the default.
  access_tokens_[access] = claims_sub.contains("sub") && claims_sub["sub"].is_string()
                               ? std::string(claims_sub["sub"].get_string())
                               : std::string("user-1");
  json::object answer{{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", 3600}};
  // The override wins even when omit_id_token is set.
  if (knobs_.id_token_override) {
    answer["id_token"] = *knobs_.id_token_override;
  } else if (!knobs_.omit_id_token) {
    answer["id_token"] = id_token;
  }
  JSONAnswer(w, 200, answer);
}

void OIDCProvider::UserInfo(const PeerRequest& r, PeerResponse& w) {
  std::string auth = r.Header("Authorization");
  std::lock_guard lock(mu_);
  auto it =
      auth.starts_with("Bearer ") ? access_tokens_.find(auth.substr(7)) : access_tokens_.end();
  // The token is checked before the status knob, so a forced user-info failure shows only to a
  // caller with a known access token.
  if (it == access_tokens_.end()) {
    JSONAnswer(w, 401, json::object{{"error", "invalid_token"}});
    return;
  }
  if (knobs_.userinfo_status != 200) {
    JSONAnswer(w, knobs_.userinfo_status, json::object{{"error", "server_error"}});
    return;
  }
  // Works on a copy, so the subject added for this token doesn't stay in the knobs and leak into
  // answers for other tokens.
  json::object claims = knobs_.userinfo_claims;
  if (!claims.contains("sub")) claims["sub"] = it->second;
  JSONAnswer(w, 200, claims);
}

}  // namespace testsupport
