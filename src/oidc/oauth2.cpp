/*
 * Covers the client's side of the OAuth 2.0 authorization code flow: the address a browser is sent
 * to, then the trade of the returned code for tokens. Both steps read the same OAuth2Config, so
 * the redirect address they send agrees. exchangeCode checks only that an access token is present;
 * an ID token in the answer is not verified here.
 */
#include "oidc/oauth2.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "oidc/fetch.hpp"
#include "oidc/form.hpp"

namespace oidc {
namespace {

std::string MemberText(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return "";
  return std::string(it->value().get_string());
}

}  // namespace

std::string OAuth2Config::AuthCodeURL(std::string_view state, std::string_view nonce) const {
  FormValues v;
  v.emplace_back("response_type", "code");
  v.emplace_back("client_id", client_id);
  if (!redirect_url.empty()) v.emplace_back("redirect_uri", redirect_url);
  // The blanks between scopes are escaped later by EncodeForm: "openid" and "email" end up as
  // "scope=openid+email".
  if (!scopes.empty()) v.emplace_back("scope", base::Join(scopes, " "));
  v.emplace_back("state", state);
  v.emplace_back("nonce", nonce);
  std::string url = endpoint.auth_url;
  // An endpoint that already has a query is extended: "/auth?p=1" goes on with
  // "&response_type=code", plain "/auth" with "?response_type=code".
  url.push_back(url.find('?') == std::string::npos ? '?' : '&');
  return url + EncodeForm(v);
}

ClientAuthMethod chooseClientAuthMethod(const std::vector<std::string>& supported) {
  auto has = [&](std::string_view m) {
    return std::find(supported.begin(), supported.end(), m) != supported.end();
  };
  // Post is taken only when it is listed and Basic is not. An empty list gives Basic, the default
  // OpenID Connect sets for a provider that names no methods.
  if (has("client_secret_post") && !has("client_secret_basic")) return ClientAuthMethod::Post;
  return ClientAuthMethod::Basic;
}

base::Result<Token> exchangeCode(const base::Context& ctx, const httpclient::Client& client,
                                 const OAuth2Config& config, std::string_view code,
                                 const CallLimits& limits) {
  FormValues form;
  form.emplace_back("grant_type", "authorization_code");
  form.emplace_back("code", code);
  if (!config.redirect_url.empty()) form.emplace_back("redirect_uri", config.redirect_url);
  httpclient::Request req;
  req.method = "POST";
  req.url = config.endpoint.token_url;
  req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  req.headers.emplace_back("Accept", "application/json");
  // The credentials go either into the header or into the form, as OAuth 2.0 allows one method per
  // request. The form must not be encoded before this choice.
  if (config.auth_method == ClientAuthMethod::Basic) {
    req.headers.emplace_back("Authorization",
                             BasicAuthorization(config.client_id, config.client_secret));
  } else {
    form.emplace_back("client_id", config.client_id);
    form.emplace_back("client_secret", config.client_secret);
  }
  req.body = EncodeForm(form);

  auto resp = callProvider(ctx, httpclient::noRedirectClient(client), req, limits);
  if (!resp) return base::Fail(base::Error::Wrap("token exchange: ", resp.error()));
  // Parsed before the status is looked at, because an error answer may carry an "error" member to
  // quote. A parse failure is held in doc and returned only for a 2xx status, by the TRY further
  // down.
  auto doc = parseJSONAnswer("token exchange", *resp);
  if (resp->status < 200 || resp->status > 299) {
    std::string reason;
    if (doc && doc->is_object()) reason = MemberText(doc->get_object(), "error");
    return base::Fail(base::ErrorKind::Protocol,
                      "token exchange: status " + std::to_string(resp->status) +
                          (reason.empty() ? std::string() : ": " + base::Quote(reason)));
  }
  boost::json::value answer = TRY(std::move(doc));
  if (!answer.is_object()) {
    return base::Fail(base::ErrorKind::Protocol, "token exchange: answer is not a JSON object");
  }
  Token t;
  // Keeps the whole answer, so that the caller can read other members such as "id_token". The
  // reads below use this copy because the answer has been moved from.
  t.raw = std::move(answer.get_object());
  t.access_token = MemberText(t.raw, "access_token");
  t.token_type = MemberText(t.raw, "token_type");
  if (t.access_token.empty()) {
    return base::Fail(base::ErrorKind::Protocol, "token exchange: answer has no access_token");
  }
  return t;
}

}  // namespace oidc
