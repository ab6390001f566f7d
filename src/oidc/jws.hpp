// Signature checks of compact JSON Web Signatures (ID tokens) against a key set, done by cjose.
// Only public-key algorithms are accepted: "none" and the HMAC family never are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "oidc/jwks.hpp"

namespace oidc {

// The signature algorithms this package can check.
const std::vector<std::string>& supportedSigningAlgorithms();

// Checks the signature with the keys that fit the token's algorithm (and its "kid", when it
// names one) and returns the payload bytes. Errors: InvalidArgument for a malformed token or an
// algorithm outside `algorithms`; NotFound when no key fits; Validation when no fitting key
// verifies the signature.
base::Result<std::string> verifySignature(std::string_view compact, const KeySet& keys,
                                          const std::vector<std::string>& algorithms);

}  // namespace oidc
