// Request identity: who a request acts for. Resolved once per request by the API guard and kept
// in the request's context.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "http/request.hpp"

namespace clientserver {

// Every member has a default, so that designated initializers may name only some.
struct clientIdentity {
  std::string UserID{};
  std::string DisplayName{};
  std::string Email{};
  std::string AvatarURL{};
  std::string Source{};  // "header", "oidc" or "local"
  std::string Issuer{};
  std::string Subject{};
};

// The platform gateway's identity headers ("x-vq-user-id", "x-vq-user-name"), when they name a
// user.
std::optional<clientIdentity> identityFromHeader(const http::Request& r);

// A context that carries the identity.
base::Context withClientIdentity(const base::Context& ctx, clientIdentity identity);

// The identity the request's context carries.
std::optional<clientIdentity> currentClientIdentity(const http::Request& r);

// Never empty: the context identity's trimmed user id, else the trimmed "x-vq-user-id" header,
// else "local".
std::string currentUserID(const http::Request& r);

// The gate of comments, outdated marks and chat: the user is not "local" and the request carries
// a non-blank "x-vq-device-id" (a platform device's app store client).
bool passesNimbroClientGate(std::string_view userID, const http::Request& r);

}  // namespace clientserver
