/*
 * Ties one provider's parts together: Discover fetches the metadata with a fresh client, and that
 * same client then serves the later calls. Endpoints, algorithms and client authentication are
 * read from the stored metadata, verifiers get the shared key set, and Exchange and UserInfo hand
 * the stored client and limits to free functions. The metadata is not reloaded here, so a changed
 * endpoint is seen only after a new Discover.
 */
#include "oidc/provider.hpp"

#include <algorithm>

#include "base/try.hpp"
#include "oidc/fetch.hpp"
#include "oidc/jws.hpp"
#include "oidc/userinfo.hpp"

namespace oidc {

// Members are initialised in the order the class declares them, so keys_ must stay declared last:
// it reads the other three, whose parameters are moved from by then.
Provider::Provider(ProviderMetadata metadata, httpclient::Client client, CallLimits limits)
    : metadata_(std::move(metadata)),
      client_(std::move(client)),
      limits_(limits),
      keys_(std::make_shared<RemoteKeySet>(client_, metadata_.jwks_uri, limits_)) {}

base::Result<std::shared_ptr<Provider>> Provider::Discover(const base::Context& ctx,
                                                           std::string_view issuer,
                                                           CallLimits limits) {
  httpclient::Client client = newProviderClient(limits);
  auto metadata = TRY(discoverProvider(ctx, client, issuer, limits));
  return std::shared_ptr<Provider>(new Provider(std::move(metadata), std::move(client), limits));
}

Endpoint Provider::endpoint() const {
  return Endpoint{metadata_.authorization_endpoint, metadata_.device_authorization_endpoint,
                  metadata_.token_endpoint};
}

// Keeps the order of the package's own list, not the provider's. A non-empty provider list that
// shares nothing with it gives an empty result, not the full list.
std::vector<std::string> Provider::signingAlgorithms() const {
  const auto& supported = supportedSigningAlgorithms();
  const auto& listed = metadata_.id_token_signing_alg_values_supported;
  if (listed.empty()) return supported;
  std::vector<std::string> out;
  for (const auto& alg : supported) {
    if (std::find(listed.begin(), listed.end(), alg) != listed.end()) out.push_back(alg);
  }
  return out;
}

IDTokenVerifier Provider::Verifier(std::string client_id, std::chrono::seconds clock_skew) const {
  VerifierConfig config;
  config.issuer = metadata_.issuer;
  config.client_id = std::move(client_id);
  config.algorithms = signingAlgorithms();
  config.clock_skew = clock_skew;
  return IDTokenVerifier(keys_, std::move(config));
}

// Exchange passes its config on as given, so this choice takes effect only when the caller stores
// it in config.auth_method.
ClientAuthMethod Provider::clientAuthMethod() const {
  return chooseClientAuthMethod(metadata_.token_endpoint_auth_methods_supported);
}

base::Result<Token> Provider::Exchange(const base::Context& ctx, const OAuth2Config& config,
                                       std::string_view code) const {
  return exchangeCode(ctx, client_, config, code, limits_);
}

base::Result<boost::json::object> Provider::UserInfo(const base::Context& ctx,
                                                     std::string_view access_token) const {
  return fetchUserInfo(ctx, client_, metadata_.userinfo_endpoint, access_token, limits_);
}

}  // namespace oidc
