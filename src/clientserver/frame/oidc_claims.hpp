// The claims sign-in reads from an ID token and from the provider's user-info answer, and the
// identity they give.
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "clientserver/frame/user.hpp"

namespace clientserver {

struct clientOIDCClaims {
  std::string Email;              // "email"
  bool EmailVerified = false;     // "email_verified"
  std::string Subject;            // "sub"
  std::string Name;               // "name"
  std::string Nickname;           // "nickname"
  std::string PreferredUsername;  // "preferred_username"
  std::string Picture;            // "picture"
};

// Reads the claims of a JSON object; other members are ignored, a missing one stays empty, a
// member of the wrong JSON type (an "email_verified" that is not a boolean) is an error.
base::Result<clientOIDCClaims> readOIDCClaims(const boost::json::value& v);

// Each text claim of the ID token, unless blank, else the user-info one. When the ID token names
// a subject, user-info claims of another subject are not used at all.
clientOIDCClaims mergeOIDCClaims(const clientOIDCClaims& id_token, const clientOIDCClaims& info);

// UserID: the first of preferred_username, sub, email that is not blank, stripped. DisplayName:
// the first of name, nickname, preferred_username, email, sub that is not blank, stripped.
// Email, AvatarURL (picture), Issuer and Subject stripped; Source "oidc".
clientIdentity identityFromOIDCClaims(std::string_view issuer, const clientOIDCClaims& claims);

}  // namespace clientserver
