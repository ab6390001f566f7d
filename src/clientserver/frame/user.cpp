/*
 * Works out a request's user from two places, the identity stored in its context and the gateway's
 * headers. Storing and reading meet at the address of one file-local tag. currentClientIdentity
 * looks at the context alone, while currentUserID goes on to the headers and then to a fixed name.
 */
#include "clientserver/frame/user.hpp"

#include <memory>

#include "base/strings.hpp"

namespace clientserver {
namespace {

// The address of this tag is the context key of the request identity.
constexpr char clientIdentityContextKey = 0;

}  // namespace

std::optional<clientIdentity> identityFromHeader(const http::Request& r) {
  std::string id = base::Trim(r.headers.Get("x-vq-user-id"));
  if (id.empty()) return std::nullopt;
  clientIdentity identity;
  identity.DisplayName = base::Trim(r.headers.Get("x-vq-user-name"));
  // Must run before id is moved from: id "42" with a blank name is shown as "42".
  if (identity.DisplayName.empty()) identity.DisplayName = id;
  identity.UserID = std::move(id);
  identity.Source = "header";
  return identity;
}

base::Context withClientIdentity(const base::Context& ctx, clientIdentity identity) {
  return ctx.WithValue(&clientIdentityContextKey,
                       std::make_shared<const clientIdentity>(std::move(identity)));
}

std::optional<clientIdentity> currentClientIdentity(const http::Request& r) {
  const auto* identity = r.ctx.Value<clientIdentity>(&clientIdentityContextKey);
  if (!identity) return std::nullopt;
  return *identity;
}

std::string currentUserID(const http::Request& r) {
  if (const auto* identity = r.ctx.Value<clientIdentity>(&clientIdentityContextKey)) {
    std::string id = base::Trim(identity->UserID);
    // A blank id in the context does not end the search; the header is tried next.
    if (!id.empty()) return id;
  }
  if (auto header = identityFromHeader(r)) return header->UserID;
  return "local";
}

bool passesNimbroClientGate(std::string_view userID, const http::Request& r) {
  return userID != "local" && !base::TrimSpace(r.headers.Get("x-vq-device-id")).empty();
}

}  // namespace clientserver
