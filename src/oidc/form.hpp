// Form encoding (application/x-www-form-urlencoded) of query strings and token request bodies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oidc {

using FormValues = std::vector<std::pair<std::string, std::string>>;

// Letters, digits and "-", ".", "_", "~" are kept, a blank becomes "+", every other byte "%XX".
std::string FormEscape(std::string_view text);
// "k1=v1&k2=v2" in the given order.
std::string EncodeForm(const FormValues& values);

// The value of an "Authorization: Basic" header for a client id and secret, each form-escaped
// first as OAuth 2.0 asks.
std::string BasicAuthorization(std::string_view client_id, std::string_view client_secret);

}  // namespace oidc
