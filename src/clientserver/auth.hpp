// Sign-in state: the key that signs the session and sign-in-state cookies, and the OpenID
// Connect runtime when sign-in is on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/config.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace clientserver {

struct clientOIDCRuntime;

struct clientSessionClaims {
  std::string UserID;       // "uid"
  std::string Subject;      // "sub"
  std::string Issuer;       // "iss"
  std::string DisplayName;  // "name"
  std::string Email;        // "email"
  std::string AvatarURL;    // "avatarUrl"
  int64_t Expiry = 0;       // "exp", seconds since 1970
};

struct clientAuth {
  std::string secret;
  std::shared_ptr<const clientOIDCRuntime> oidc;
  // Whether session cookies carry the Secure attribute (the redirect URL is https).
  bool secure_cookies = false;

  bool OIDCEnabled() const { return oidc != nullptr; }
  // The valid session of the request, if any.
  std::optional<clientSessionClaims> session(const http::Request& r) const;
  void setSession(http::ResponseWriter& w, const clientSessionClaims& claims) const;
};

// Builds the sign-in state; with sign-in on, discovers the provider (under a deadline).
base::Result<clientAuth> newClientAuth(const base::Context& ctx, const Config& cfg);

}  // namespace clientserver
