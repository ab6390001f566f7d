// Sign-in state: the key that signs the session and sign-in-state cookies, and the OpenID
// Connect runtime when sign-in is on, and the request-identity resolution that rests on it.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/frame/config.hpp"
#include "clientserver/frame/oidc_claims.hpp"
#include "clientserver/frame/user.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "oidc/id_token.hpp"
#include "oidc/limits.hpp"
#include "oidc/oauth2.hpp"
#include "oidc/provider.hpp"

namespace clientserver {

inline constexpr std::string_view kClientSessionCookie = "nimbro_store_client_session";
inline constexpr std::string_view kClientOIDCStateCookie = "nimbro_store_client_oidc";
// A signed-in session lasts 14 days; a sign-in must come back within 600 s.
inline constexpr int64_t kClientSessionSeconds = 14 * 24 * 3600;
inline constexpr int64_t kClientOIDCStateSeconds = 600;

// The payload of the session cookie.
struct clientSessionClaims {
  std::string UserID{};       // "uid"
  std::string Subject{};      // "sub", written when not empty
  std::string Issuer{};       // "iss", written when not empty
  std::string DisplayName{};  // "name", written when not empty
  std::string Email{};        // "email", written when not empty
  std::string AvatarURL{};    // "avatarUrl", written when not empty
  int64_t Expiry = 0;         // "exp", seconds since 1970
};

// The payload of the sign-in-state cookie, every member written.
struct clientOIDCState {
  std::string State{};  // "state"
  std::string Nonce{};  // "nonce"
  std::string Next{};   // "next": the local path to return to
  int64_t Expiry = 0;   // "exp", seconds since 1970
};

// The OpenID Connect side of sign-in, set up once at start and read-only afterwards.
struct clientOIDCRuntime {
  std::shared_ptr<const oidc::Provider> provider;
  oidc::IDTokenVerifier verifier;  // audience: the client id
  oidc::OAuth2Config oauth2;
  std::string issuer;  // as configured
};

struct clientAuth {
  std::string secret;
  std::shared_ptr<const clientOIDCRuntime> oidc;
  // Whether the cookies carry the Secure attribute (the redirect URL is https).
  bool secure_cookies = false;

  bool OIDCEnabled() const { return oidc != nullptr; }

  // The signed token of the payload.
  std::string signJSON(const boost::json::object& payload) const;
  // Checks the token's signature, then reads its payload (unknown members ignored).
  base::Status verifyJSON(std::string_view token, clientSessionClaims& out) const;
  base::Status verifyJSON(std::string_view token, clientOIDCState& out) const;

  // The request's session: the first session cookie, correctly signed, not expired (an expiry of
  // the current second still counts) and with a user id that is not blank.
  std::optional<clientSessionClaims> session(const http::Request& r) const;
  // Sets the session cookie; its Max-Age is the whole seconds left until the expiry (none when
  // less than one second is left).
  void setSession(http::ResponseWriter& w, const clientSessionClaims& claims) const;
  // Sets the sign-in-state cookie (Max-Age 600).
  void setOIDCState(http::ResponseWriter& w, std::string_view token) const;
  // Asks the browser to drop the cookie: empty value, Max-Age 0, the same attributes.
  void clearCookie(http::ResponseWriter& w, std::string_view name) const;

  // The ID-token claims completed from the provider's user-info answer for the exchange's access
  // token; any failure there leaves the ID-token claims as they are.
  clientOIDCClaims mergeUserInfoClaims(const base::Context& ctx, const oidc::Token& token,
                                       const clientOIDCClaims& id_claims) const;
};

// The sign-in state. With sign-in on: issuer, client id and client secret are required
// ("client OIDC is enabled but issuer, client id, or client secret is missing"), and the provider
// is discovered under ctx and the call limits ("initialize client OIDC provider: %w"); every
// later provider call runs under the same limits.
base::Result<clientAuth> newClientAuth(const base::Context& ctx, const Config& cfg,
                                       const oidc::CallLimits& limits = {});

// The request's identity: the platform headers, else a valid session, else (sign-in off) the
// local user; none when sign-in is on and neither names a user.
std::optional<clientIdentity> resolveClientIdentity(const clientAuth& auth, const http::Request& r);

}  // namespace clientserver
