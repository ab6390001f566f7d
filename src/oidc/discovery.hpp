// Provider discovery: the OpenID provider configuration document published under the issuer.
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "httpclient/client.hpp"
#include "oidc/limits.hpp"

namespace oidc {

struct ProviderMetadata {
  std::string issuer;
  std::string authorization_endpoint;
  std::string device_authorization_endpoint;  // may be empty
  std::string token_endpoint;
  std::string userinfo_endpoint;  // may be empty
  std::string jwks_uri;
  std::vector<std::string> id_token_signing_alg_values_supported;  // may be empty
  std::vector<std::string> token_endpoint_auth_methods_supported;  // may be empty
};

// "<issuer without trailing "/">/.well-known/openid-configuration".
std::string discoveryURL(std::string_view issuer);

// Reads the document. The issuer, authorization, token and key-set endpoints are required and
// must be http or https URLs; the issuer must equal `expected_issuer` exactly.
base::Result<ProviderMetadata> parseProviderMetadata(const boost::json::object& doc,
                                                     std::string_view expected_issuer);

// Fetches and reads the document (one call under the limits).
base::Result<ProviderMetadata> discoverProvider(const base::Context& ctx,
                                                const httpclient::Client& client,
                                                std::string_view issuer, const CallLimits& limits);

}  // namespace oidc
