// OIDCProvider: a real OpenID provider for tests, on 127.0.0.1 (an HttpPeer underneath).
//
//   testsupport::OIDCProvider provider;
//   provider.Start();
//   // issuer: provider.Issuer(); client id and secret: provider.options()
//   provider.Update([](auto& k) { k.claims["preferred_username"] = "alice"; });
//
// It serves the discovery document, a key set with an RSA key made by OpenSSL, an authorization
// endpoint that redirects back with a code (and the state), a token endpoint that checks the
// client and the code and issues an RS256-signed ID token, and a user-info endpoint. Knobs break
// each step on purpose; every request is recorded.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_peer.hpp"

namespace testsupport {

// URL-safe Base64 without padding.
std::string Base64URL(std::string_view bytes);

// A signing key made by OpenSSL. The key of one algorithm and slot is made once per process
// (key generation is slow) and shared; another slot gives another key.
class TestSigningKey {
 public:
  // "RS256", "RS384", "RS512", "PS256" (RSA 2048), "ES256" (P-256), "ES384" (P-384).
  static TestSigningKey Make(std::string alg, std::string kid, int slot = 0);

  const std::string& alg() const { return alg_; }
  const std::string& kid() const { return kid_; }
  // The public key as a JWK with "kty", "kid", "use" "sig", "alg" and its key members.
  boost::json::object PublicJWK() const;
  // A compact JWS of the claims; header {"alg", "kid", "typ": "JWT"} unless one is given.
  std::string Sign(const boost::json::object& claims) const;
  std::string SignWithHeader(const boost::json::object& header,
                             const boost::json::object& claims) const;

 private:
  std::string alg_;
  std::string kid_;
  std::shared_ptr<void> pkey_;  // EVP_PKEY
};

// Tokens no verifier may accept: "alg" "none" with an empty signature, and HS256 with a secret.
std::string UnsignedToken(const boost::json::object& claims);
std::string HS256Token(const boost::json::object& claims, std::string_view secret,
                       std::string_view kid = "");

struct OIDCProviderOptions {
  std::string client_id = "store-client";
  std::string client_secret = "provider-secret";
};

class OIDCProvider {
 public:
  // What the provider does; change with Update at any time.
  struct Knobs {
    // Issuer written into the discovery document (empty: the real one).
    std::string discovery_issuer;
    bool userinfo_endpoint = true;
    // Extra members of the discovery document (e.g. "token_endpoint_auth_methods_supported").
    boost::json::object discovery_extra;
    // The authorization endpoint redirects back with this "error" instead of a code.
    std::string authorize_error;
    // The token endpoint answers with this status and {"error": "server_error"} when not 200.
    int token_status = 200;
    // Client authentication the token endpoint takes: "basic" or "post".
    std::string token_auth = "basic";
    bool omit_id_token = false;
    // Put in place of the signed ID token (e.g. a number, or another token text).
    std::optional<boost::json::value> id_token_override;
    // ID-token claims laid over the defaults: iss (the issuer), aud (the client id), sub
    // "user-1", exp (now + 300), iat (now) and nonce (the one of the authorization request).
    boost::json::object claims;
    // Default claims left out of the ID token.
    std::vector<std::string> drop_claims;
    // Sign ID tokens with another key under the same key id (a bad signature).
    bool sign_with_other_key = false;
    // User-info claims (the ID token's "sub" is added unless set here); status when not 200.
    boost::json::object userinfo_claims;
    int userinfo_status = 200;
  };

  explicit OIDCProvider(OIDCProviderOptions options = {});
  ~OIDCProvider();
  OIDCProvider(const OIDCProvider&) = delete;
  OIDCProvider& operator=(const OIDCProvider&) = delete;

  void Start();
  void Stop();

  const OIDCProviderOptions& options() const { return options_; }
  // "http://127.0.0.1:<port>" (no trailing "/").
  std::string Issuer() const;
  const TestSigningKey& key() const { return key_; }

  void Update(const std::function<void(Knobs&)>& change);

  // The ID token the token endpoint would issue for this nonce, with the current knobs.
  std::string MakeIDToken(std::string_view nonce) const;

  // Requests to a path ("/token", "/userinfo", ...), and to every path.
  size_t Count(std::string_view path) const;
  std::vector<PeerRequest> Requests() const { return peer_.Requests(); }
  HttpPeer& peer() { return peer_; }

 private:
  struct Grant {
    std::string nonce;
    std::string redirect_uri;
  };

  void Discovery(const PeerRequest& r, PeerResponse& w);
  void Keys(const PeerRequest& r, PeerResponse& w);
  void Authorize(const PeerRequest& r, PeerResponse& w);
  void TokenEndpoint(const PeerRequest& r, PeerResponse& w);
  void UserInfo(const PeerRequest& r, PeerResponse& w);
  bool ClientAuthenticated(const PeerRequest& r, const std::map<std::string, std::string>& form,
                           const std::string& how) const;

  OIDCProviderOptions options_;
  TestSigningKey key_;
  TestSigningKey other_key_;
  HttpPeer peer_;
  mutable std::mutex mu_;
  Knobs knobs_;
  int next_code_ = 0;
  std::map<std::string, Grant> codes_;
  std::map<std::string, std::string> access_tokens_;  // access token -> ID token "sub"
};

// Percent-decodes a form or query value ("+" as blank); bad escapes are kept as they are.
std::string FormDecode(std::string_view text);
// The pairs of a form body or query string, decoded; the first value of a name wins.
std::map<std::string, std::string> ParseFormValues(std::string_view text);

}  // namespace testsupport
