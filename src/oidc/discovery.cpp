/*
 * Builds the address of a provider's configuration document, fetches it and turns it into
 * endpoints that passed a shape check. discoverProvider runs the steps in order and hands the same
 * issuer to the address and to the comparison afterwards; the first failure ends the chain.
 * Nothing is kept between calls.
 */
#include "oidc/discovery.hpp"

#include "base/strings.hpp"
#include "base/try.hpp"
#include "jsonx/object_reader.hpp"
#include "oidc/fetch.hpp"

namespace oidc {
namespace {

base::Error Invalid(std::string message) {
  return base::Error(base::ErrorKind::Protocol, "provider configuration: " + std::move(message));
}

bool IsWebURL(std::string_view url) {
  std::string lower = base::ToLowerASCII(url.substr(0, 8));
  return (base::StartsWith(lower, "https://") && url.size() > 8) ||
         (base::StartsWith(lower, "http://") && url.size() > 7);
}

}  // namespace

std::string discoveryURL(std::string_view issuer) {
  // All trailing slashes go, so the appended path never follows a second slash.
  std::string base(issuer);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/.well-known/openid-configuration";
}

base::Result<ProviderMetadata> parseProviderMetadata(const boost::json::object& doc,
                                                     std::string_view expected_issuer) {
  ProviderMetadata m;
  boost::json::value v(doc);
  jsonx::ObjectReader r(v, jsonx::UnknownMembers::Ignore);
  r.Field("issuer", m.issuer)
      .Field("authorization_endpoint", m.authorization_endpoint)
      .Field("device_authorization_endpoint", m.device_authorization_endpoint)
      .Field("token_endpoint", m.token_endpoint)
      .Field("userinfo_endpoint", m.userinfo_endpoint)
      .Field("jwks_uri", m.jwks_uri)
      .Field("id_token_signing_alg_values_supported", m.id_token_signing_alg_values_supported)
      .Field("token_endpoint_auth_methods_supported", m.token_endpoint_auth_methods_supported);
  if (auto st = r.Finish(); !st) {
    return base::Fail(
        base::Error::Wrap(base::ErrorKind::Protocol, "provider configuration: ", st.error()));
  }
  // Compared with the issuer as given, not with the stripped form used for the address: a
  // configured "x/" and a document saying "x" lead to the same fetch but fail here.
  if (m.issuer != expected_issuer) {
    return base::Fail(Invalid("issuer " + base::Quote(m.issuer) +
                              " does not match the configured issuer " +
                              base::Quote(expected_issuer)));
  }
  // The value refers to a string inside m, so an entry must not outlive m.
  struct Required {
    const char* name;
    const std::string& value;
  };
  for (const Required& req :
       {Required{"authorization_endpoint", m.authorization_endpoint},
        Required{"token_endpoint", m.token_endpoint}, Required{"jwks_uri", m.jwks_uri}}) {
    // An empty string is no web URL either, so this one test covers both cases named in the
    // message.
    if (!IsWebURL(req.value)) {
      return base::Fail(Invalid(std::string(req.name) + " is missing or not an http(s) URL"));
    }
  }
  for (const Required& opt :
       {Required{"userinfo_endpoint", m.userinfo_endpoint},
        Required{"device_authorization_endpoint", m.device_authorization_endpoint}}) {
    if (!opt.value.empty() && !IsWebURL(opt.value)) {
      return base::Fail(Invalid(std::string(opt.name) + " is not an http(s) URL"));
    }
  }
  return m;
}

base::Result<ProviderMetadata> discoverProvider(const base::Context& ctx,
                                                const httpclient::Client& client,
                                                std::string_view issuer, const CallLimits& limits) {
  httpclient::Request req;
  req.url = discoveryURL(issuer);
  req.headers.emplace_back("Accept", "application/json");
  auto doc = TRY(fetchJSONObject(ctx, client, req, limits, "provider discovery"));
  return parseProviderMetadata(doc, issuer);
}

}  // namespace oidc
