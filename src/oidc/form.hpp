// Form encoding (application/x-www-form-urlencoded) of query strings and token request bodies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oidc {

using FormValues = std::vector<std::pair<std::string, std::string>>;

// "k1=v1&k2=v2" in the given order, each key and value escaped as a query component (letters,
// digits and "-", ".", "_", "~" kept, a blank as "+", every other byte "%XX").
std::string EncodeForm(const FormValues& values);

// The value of an "Authorization: Basic" header for a client id and secret, each form-escaped
// first as OAuth 2.0 asks.
std::string BasicAuthorization(std::string_view client_id, std::string_view client_secret);

}  // namespace oidc
