// ID-token verification: signature by one of the provider's keys, then issuer, audience and
// expiry. The nonce is the caller's check, since only the caller knows the one it sent.
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "oidc/jwks.hpp"

namespace oidc {

struct IDToken {
  std::string issuer;
  std::string subject;
  std::vector<std::string> audience;
  int64_t expiry = 0;  // seconds since 1970
  std::string nonce;   // empty when the token carries none
  // Every claim of the payload, for the caller to read its own.
  boost::json::object claims;
};

struct VerifierConfig {
  std::string issuer;     // the expected "iss", exactly
  std::string client_id;  // must be among "aud"
  // Accepted signing algorithms; empty: RS256 only.
  std::vector<std::string> algorithms;
  // Allowance for clocks that differ, applied to "exp" and "nbf".
  std::chrono::seconds clock_skew{30};
};

class IDTokenVerifier {
 public:
  IDTokenVerifier(std::shared_ptr<RemoteKeySet> keys, VerifierConfig config);

  // Checks the signature with the cached keys, fetching the key set again once when none of them
  // verifies it (the provider may have rotated its keys), then the claims: "iss" equal to the
  // issuer, "aud" (a text or a list) holding the client id, "exp" not passed, "nbf" reached, and
  // "sub", "nonce" texts when present.
  base::Result<IDToken> Verify(const base::Context& ctx, std::string_view raw) const;

  const VerifierConfig& config() const { return config_; }

 private:
  std::shared_ptr<RemoteKeySet> keys_;
  VerifierConfig config_;
};

// The claim checks alone, on a payload whose signature has been checked; `now` in seconds since
// 1970.
base::Result<IDToken> checkIDTokenClaims(std::string_view payload, const VerifierConfig& config,
                                         int64_t now);

}  // namespace oidc
