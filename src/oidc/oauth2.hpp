// The OAuth 2.0 authorization-code client: the authorization URL a browser is sent to, and the
// exchange of the code at the token endpoint.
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

struct Endpoint {
  std::string auth_url;
  std::string device_auth_url;  // may be empty
  std::string token_url;
};

// How the client proves itself at the token endpoint.
enum class ClientAuthMethod {
  Basic,  // "Authorization: Basic" header (client_secret_basic)
  Post,   // client_id and client_secret in the form body (client_secret_post)
};

struct OAuth2Config {
  std::string client_id;
  std::string client_secret;
  Endpoint endpoint;
  std::string redirect_url;  // not sent when empty
  std::vector<std::string> scopes;
  ClientAuthMethod auth_method = ClientAuthMethod::Basic;

  // The authorization URL with "response_type" "code", "client_id", "redirect_uri" (when set),
  // "scope" (joined by blanks, when any), "state" and "nonce", after "?" or, when the URL has a
  // query already, after "&".
  std::string AuthCodeURL(std::string_view state, std::string_view nonce) const;
};

// Basic unless the provider lists methods that include "client_secret_post" but not
// "client_secret_basic".
ClientAuthMethod chooseClientAuthMethod(const std::vector<std::string>& supported);

// The token endpoint's answer.
struct Token {
  std::string access_token;
  std::string token_type;
  // Every member of the answer ("id_token" among them), for the caller to read.
  boost::json::object raw;
};

// Posts grant_type "authorization_code" with the code (and the redirect URL when set). A
// non-2xx answer, an answer that is not a JSON object, or one without an "access_token" text
// is an error. Redirects are not followed, so the client's credentials go nowhere else.
base::Result<Token> exchangeCode(const base::Context& ctx, const httpclient::Client& client,
                                 const OAuth2Config& config, std::string_view code,
                                 const CallLimits& limits);

}  // namespace oidc
