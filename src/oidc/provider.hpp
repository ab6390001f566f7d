// Provider: one discovered OpenID provider with its own outbound client, its key set and the
// bounds of every call made to it. Read-only after discovery (the key set refreshes itself).
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "httpclient/client.hpp"
#include "oidc/discovery.hpp"
#include "oidc/id_token.hpp"
#include "oidc/jwks.hpp"
#include "oidc/limits.hpp"
#include "oidc/oauth2.hpp"

namespace oidc {

class Provider {
 public:
  // Fetches the configuration document of the issuer (one call under the limits, on top of ctx);
  // its issuer must equal `issuer`.
  static base::Result<std::shared_ptr<Provider>> Discover(const base::Context& ctx,
                                                          std::string_view issuer,
                                                          CallLimits limits = {});

  const ProviderMetadata& metadata() const { return metadata_; }
  const CallLimits& limits() const { return limits_; }
  // Authorization, device-authorization and token URLs.
  Endpoint endpoint() const;
  // The signing algorithms accepted for ID tokens: those this package checks, narrowed to the
  // ones the provider says it uses when it says so.
  std::vector<std::string> signingAlgorithms() const;
  // A verifier of this provider's ID tokens for the client id.
  IDTokenVerifier Verifier(std::string client_id,
                           std::chrono::seconds clock_skew = std::chrono::seconds(30)) const;
  // The client authentication the token endpoint takes.
  ClientAuthMethod clientAuthMethod() const;

  // The code exchange at the token endpoint, under the limits.
  base::Result<Token> Exchange(const base::Context& ctx, const OAuth2Config& config,
                               std::string_view code) const;
  // The user-info claims for an access token, under the limits.
  base::Result<boost::json::object> UserInfo(const base::Context& ctx,
                                             std::string_view access_token) const;

 private:
  Provider(ProviderMetadata metadata, httpclient::Client client, CallLimits limits);

  ProviderMetadata metadata_;
  httpclient::Client client_;
  CallLimits limits_;
  std::shared_ptr<RemoteKeySet> keys_;
};

}  // namespace oidc
