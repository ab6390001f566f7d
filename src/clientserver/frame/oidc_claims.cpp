/*
 * Turns a provider's claims JSON into a sign-in identity in three steps: read each document, let
 * user-info claims fill gaps left by the ID token, then map the merged claims. Only reading can
 * fail. Claim text stays unstripped until the mapping, so the blank test in the merge trims for
 * the comparison alone.
 */
#include "clientserver/frame/oidc_claims.hpp"

#include <initializer_list>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "jsonx/object_reader.hpp"

namespace clientserver {
namespace {

std::string FirstNotBlank(std::initializer_list<const std::string*> candidates) {
  for (const std::string* c : candidates) {
    std::string_view t = base::TrimSpace(*c);
    if (!t.empty()) return std::string(t);
  }
  return "";
}

void KeepOrFill(std::string& mine, const std::string& theirs) {
  if (base::TrimSpace(mine).empty()) mine = theirs;
}

}  // namespace

base::Result<clientOIDCClaims> readOIDCClaims(const boost::json::value& v) {
  clientOIDCClaims c;
  jsonx::ObjectReader r(v, jsonx::UnknownMembers::Ignore);
  r.Field("email", c.Email)
      .Field("email_verified", c.EmailVerified)
      .Field("sub", c.Subject)
      .Field("name", c.Name)
      .Field("nickname", c.Nickname)
      .Field("preferred_username", c.PreferredUsername)
      .Field("picture", c.Picture);
  // A wrong member type surfaces here, since the chained calls above return no status.
  TRY(r.Finish());
  return c;
}

clientOIDCClaims mergeOIDCClaims(const clientOIDCClaims& id_token, const clientOIDCClaims& info) {
  // The user-info answer must describe the user the ID token names.
  if (!base::TrimSpace(id_token.Subject).empty() && info.Subject != id_token.Subject) {
    // Compared exactly, without stripping: "u1" and "u1 " differ, and user-info without a subject
    // is dropped too.
    return id_token;
  }
  clientOIDCClaims out = id_token;
  KeepOrFill(out.Email, info.Email);
  KeepOrFill(out.Subject, info.Subject);
  KeepOrFill(out.Name, info.Name);
  KeepOrFill(out.Nickname, info.Nickname);
  KeepOrFill(out.PreferredUsername, info.PreferredUsername);
  KeepOrFill(out.Picture, info.Picture);
  return out;
}

clientIdentity identityFromOIDCClaims(std::string_view issuer, const clientOIDCClaims& c) {
  clientIdentity id;
  // With a blank preferred_username and sub "42" this gives "42"; if all three are blank it stays
  // empty without an error.
  id.UserID = FirstNotBlank({&c.PreferredUsername, &c.Subject, &c.Email});
  id.DisplayName =
      FirstNotBlank({&c.Name, &c.Nickname, &c.PreferredUsername, &c.Email, &c.Subject});
  id.Email = base::Trim(c.Email);
  id.AvatarURL = base::Trim(c.Picture);
  id.Source = "oidc";
  id.Issuer = base::Trim(issuer);
  id.Subject = base::Trim(c.Subject);
  return id;
}

}  // namespace clientserver
