// Signed tokens carried by the session and sign-in-state cookies:
// base64url(JSON payload) "." base64url(HMAC-SHA-256 of the first part), both without padding.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "base/error.hpp"

namespace clientserver {

// Signs a JSON text under the key `secret`.
std::string signJSON(std::string_view secret, std::string_view json_text);
// Signs an object's compact JSON text.
std::string signJSON(std::string_view secret, const boost::json::object& payload);

// Checks the signature, then decodes the payload. Errors: "invalid token" (no "."), Base64
// errors of either part, "invalid signature", or the payload's JSON error. Nothing of the
// payload is read before its signature has been checked.
base::Result<boost::json::value> verifyJSON(std::string_view secret, std::string_view token);

// 16 bytes from the cryptographic random source as 32 lower-case hex digits.
std::string randomClientToken();

// URL-safe Base64 without padding, strict on decoding.
using base::Base64URLDecode;
using base::Base64URLEncode;

}  // namespace clientserver
