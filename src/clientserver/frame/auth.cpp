/*
 * Signs and reads the session and sign-in-state cookies, sets up the provider and decides who a
 * request belongs to. Both cookies carry a token signed with the same secret, and both are read
 * back through ReadPayload. newClientAuth has to run first: it fills the clientAuth that the const
 * methods afterwards only read. resolveClientIdentity builds on session() and is what the handlers
 * ask for the current user.
 */
#include "clientserver/frame/auth.hpp"

#include <climits>

#include "base/strings.hpp"
#include "base/time.hpp"
#include "base/try.hpp"
#include "clientserver/frame/session_token.hpp"
#include "jsonx/object_reader.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {
namespace {

// Setting and clearing share these attributes, because a browser replaces or drops a cookie only
// when name and path match. Lax lets the state cookie come along on the provider's top-level
// redirect back; Strict would withhold it.
http::Cookie BaseCookie(const clientAuth& auth, std::string_view name, std::string value) {
  http::Cookie c;
  c.name = std::string(name);
  c.value = std::move(value);
  c.path = "/";
  c.http_only = true;
  c.secure = auth.secure_cookies;
  c.same_site = http::SameSite::Lax;
  return c;
}

// TRY returns early on a failed check, so fields runs only on a verified payload. The output is
// not reset on failure, so callers must test the status before using it.
base::Status ReadPayload(const clientAuth& auth, std::string_view token,
                         const std::function<void(jsonx::ObjectReader&)>& fields) {
  auto v = TRY(clientserver::verifyJSON(auth.secret, token));
  jsonx::ObjectReader r(v, jsonx::UnknownMembers::Ignore);
  fields(r);
  return r.Finish();
}

bool IsHTTPS(std::string_view url) {
  return base::StartsWith(base::ToLowerASCII(base::TrimSpace(url).substr(0, 8)), "https://");
}

}  // namespace

std::string clientAuth::signJSON(const boost::json::object& payload) const {
  return clientserver::signJSON(secret, payload);
}

base::Status clientAuth::verifyJSON(std::string_view token, clientSessionClaims& out) const {
  return ReadPayload(*this, token, [&](jsonx::ObjectReader& r) {
    r.Field("uid", out.UserID)
        .Field("sub", out.Subject)
        .Field("iss", out.Issuer)
        .Field("name", out.DisplayName)
        .Field("email", out.Email)
        .Field("avatarUrl", out.AvatarURL)
        .Field("exp", out.Expiry);
  });
}

base::Status clientAuth::verifyJSON(std::string_view token, clientOIDCState& out) const {
  return ReadPayload(*this, token, [&](jsonx::ObjectReader& r) {
    r.Field("state", out.State)
        .Field("nonce", out.Nonce)
        .Field("next", out.Next)
        .Field("exp", out.Expiry);
  });
}

std::optional<clientSessionClaims> clientAuth::session(const http::Request& r) const {
  auto cookie = r.Cookie(kClientSessionCookie);
  if (!cookie) return std::nullopt;
  clientSessionClaims claims;
  if (!verifyJSON(*cookie, claims)) return std::nullopt;
  // Max-Age only guides the browser, so the signed expiry is checked again here.
  if (claims.Expiry < base::NowUnix()) return std::nullopt;
  if (base::TrimSpace(claims.UserID).empty()) return std::nullopt;
  return claims;
}

void clientAuth::setSession(http::ResponseWriter& w, const clientSessionClaims& claims) const {
  boost::json::object payload;
  payload["uid"] = claims.UserID;
  jsonx::PutIfNotEmpty(payload, "sub", claims.Subject);
  jsonx::PutIfNotEmpty(payload, "iss", claims.Issuer);
  jsonx::PutIfNotEmpty(payload, "name", claims.DisplayName);
  jsonx::PutIfNotEmpty(payload, "email", claims.Email);
  jsonx::PutIfNotEmpty(payload, "avatarUrl", claims.AvatarURL);
  payload["exp"] = claims.Expiry;

  // Whole seconds left, rounded down; less than one gives a cookie without Max-Age.
  constexpr int64_t kNano = 1000000000;
  const int64_t now_ns = base::Now().UnixNano();
  int64_t left = 0;
  // Caps the value before it is narrowed to int. Nanoseconds divided by 1e9 stay far below the
  // int64 limit, so adding INT_MAX cannot overflow.
  if (claims.Expiry > now_ns / kNano + INT_MAX) {
    left = INT_MAX;
  } else {
    // Division rounds toward zero, so a time before 1970 needs one second less: -1.5 s gives -1
    // and is corrected to -2, with frac at half a second.
    const int64_t now_sec = now_ns / kNano - (now_ns % kNano < 0 ? 1 : 0);
    const int64_t frac = now_ns - now_sec * kNano;  // 0 .. 1e9-1
    // A second that has begun counts as gone. With Expiry 100 and the clock at 97.2 the result is
    // 100 - 97 - 1 = 2; at 99.5 it is 0.
    left = claims.Expiry - now_sec - (frac > 0 ? 1 : 0);
    // A negative max_age would delete the cookie, as clearCookie does on purpose.
    if (left < 0) left = 0;
  }
  http::Cookie c = BaseCookie(*this, kClientSessionCookie, signJSON(payload));
  c.max_age = static_cast<int>(left);
  http::SetCookie(w, c);
}

void clientAuth::setOIDCState(http::ResponseWriter& w, std::string_view token) const {
  http::Cookie c = BaseCookie(*this, kClientOIDCStateCookie, std::string(token));
  c.max_age = static_cast<int>(kClientOIDCStateSeconds);
  http::SetCookie(w, c);
}

void clientAuth::clearCookie(http::ResponseWriter& w, std::string_view name) const {
  http::Cookie c = BaseCookie(*this, name, "");
  // Zero would not do here, since it gives a cookie without Max-Age.
  c.max_age = -1;  // written as "Max-Age=0"
  http::SetCookie(w, c);
}

clientOIDCClaims clientAuth::mergeUserInfoClaims(const base::Context& ctx, const oidc::Token& token,
                                                 const clientOIDCClaims& id_claims) const {
  // User info is optional: each failure falls back to the ID-token claims, so an outage there does
  // not stop a sign-in.
  if (!oidc) return id_claims;
  auto info = oidc->provider->UserInfo(ctx, token.access_token);
  if (!info) return id_claims;
  auto claims = readOIDCClaims(boost::json::value(std::move(*info)));
  if (!claims) return id_claims;
  return mergeOIDCClaims(id_claims, *claims);
}

base::Result<clientAuth> newClientAuth(const base::Context& ctx, const Config& cfg,
                                       const oidc::CallLimits& limits) {
  clientAuth auth;
  auth.secret = base::Trim(cfg.SessionSecret);
  auth.secure_cookies = IsHTTPS(cfg.OIDCRedirectURL);
  // The null oidc is what OIDCEnabled reads as off. The secret is already set, so session cookies
  // can still be verified.
  if (!cfg.OIDCEnabled) return auth;

  const std::string issuer = base::Trim(cfg.OIDCIssuerURL);
  const std::string client_id = base::Trim(cfg.OIDCClientID);
  const std::string client_secret = base::Trim(cfg.OIDCClientSecret);
  // CLIENT_OIDC_ENABLED can turn sign-in on without these values, and Config::Validate does not
  // look at them.
  if (issuer.empty() || client_id.empty() || client_secret.empty()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "client OIDC is enabled but issuer, client id, or client secret is missing");
  }
  auto provider = oidc::Provider::Discover(ctx, issuer, limits);
  if (!provider) {
    return base::Fail(base::Error::Wrap("initialize client OIDC provider: ", provider.error()));
  }
  oidc::OAuth2Config oauth2;
  oauth2.client_id = client_id;
  oauth2.client_secret = client_secret;
  oauth2.endpoint = (*provider)->endpoint();
  oauth2.redirect_url = cfg.OIDCRedirectURL;
  oauth2.scopes = cfg.OIDCScopes;
  oauth2.auth_method = (*provider)->clientAuthMethod();
  // Copies of clientAuth share this one const runtime.
  auth.oidc = std::make_shared<const clientOIDCRuntime>(clientOIDCRuntime{
      .provider = *provider,
      .verifier = (*provider)->Verifier(client_id),
      .oauth2 = std::move(oauth2),
      .issuer = issuer,
  });
  return auth;
}

std::optional<clientIdentity> resolveClientIdentity(const clientAuth& auth,
                                                    const http::Request& r) {
  // A header identity wins even when the request also has a valid session.
  if (auto header = identityFromHeader(r)) return header;
  if (auto s = auth.session(r)) {
    clientIdentity id;
    id.UserID = s->UserID;
    id.DisplayName = base::Trim(s->DisplayName);
    // session() has refused blank ids, so this fallback gives a name that can be shown.
    if (id.DisplayName.empty()) id.DisplayName = s->UserID;
    id.Email = s->Email;
    id.AvatarURL = s->AvatarURL;
    id.Source = "oidc";
    id.Issuer = s->Issuer;
    id.Subject = s->Subject;
    return id;
  }
  // Without this return, a visitor with no session would pass as the local user while sign-in is
  // on.
  if (auth.OIDCEnabled()) return std::nullopt;
  clientIdentity local;
  local.UserID = "local";
  local.DisplayName = "local";
  local.Source = "local";
  return local;
}

}  // namespace clientserver
