/*
 * Signs browsers in through an OpenID Connect provider, reports who is signed in and signs them
 * out. The start route puts a random state and nonce into a signed cookie and into the provider
 * URL; the callback goes on only when both come back unchanged, then replaces that cookie with the
 * session cookie. The Server methods at the end pass auth_ to the free functions, which keep
 * nothing between requests.
 */
#include <boost/json/object.hpp>

#include "base/strings.hpp"
#include "base/time.hpp"
#include "clientserver/auth.hpp"
#include "clientserver/client_next.hpp"
#include "clientserver/respond.hpp"
#include "clientserver/server.hpp"
#include "clientserver/session_token.hpp"

namespace clientserver {
namespace {

// An empty email or avatar is left out, so a page must test for the member, not for an empty
// string.
boost::json::object ClientIdentityDTO(const clientIdentity& id) {
  boost::json::object o;
  o["id"] = id.UserID;
  o["displayName"] = id.DisplayName;
  if (!id.Email.empty()) o["email"] = id.Email;
  if (!id.AvatarURL.empty()) o["avatarUrl"] = id.AvatarURL;
  o["source"] = id.Source;
  return o;
}

}  // namespace

void serveClientAuthMe(const clientAuth& auth, http::ResponseWriter& w, const http::Request& r) {
  auto identity = resolveClientIdentity(auth, r);
  // With sign-in off, resolution falls back to a user whose Source is "local"; that one counts as
  // not authenticated and is not sent as "user".
  const bool authenticated = identity && identity->Source != "local";
  boost::json::object status;
  status["authenticated"] = authenticated;
  status["oidcEnabled"] = auth.OIDCEnabled();
  if (authenticated) status["user"] = ClientIdentityDTO(*identity);
  writeJSON(w, 200, status);
}

void serveClientAuthLogout(const clientAuth& auth, http::ResponseWriter& w, const http::Request&) {
  auth.clearCookie(w, kClientSessionCookie);
  writeJSON(w, 200, boost::json::object{{"ok", true}});
}

void serveClientOIDCStart(const clientAuth& auth, http::ResponseWriter& w, const http::Request& r) {
  if (!auth.OIDCEnabled()) {
    http::NotFound(w);
    return;
  }
  const std::string state = randomClientToken();
  const std::string nonce = randomClientToken();
  boost::json::object payload;
  payload["state"] = state;
  payload["nonce"] = nonce;
  payload["next"] = sanitizeClientNext(r.QueryValue("next"));
  // The expiry is inside the signed payload, so the callback can enforce it without relying on the
  // browser's Max-Age. A start at second 1000 gives 1600: a return at 1600 passes, one at 1601 is
  // refused.
  payload["exp"] = base::NowUnix() + kClientOIDCStateSeconds;
  // The cookie is a response header, so it has to be set before the redirect is written.
  auth.setOIDCState(w, auth.signJSON(payload));
  http::Redirect(w, r, auth.oidc->oauth2.AuthCodeURL(state, nonce), 302);
}

void serveClientOIDCCallback(const clientAuth& auth, http::ResponseWriter& w,
                             const http::Request& r) {
  if (!auth.OIDCEnabled()) {
    http::NotFound(w);
    return;
  }
  const clientOIDCRuntime& rt = *auth.oidc;

  // Looked at first, because a provider that refuses the sign-in sends "error" in place of a code.
  if (std::string denied = base::Trim(r.QueryValue("error")); !denied.empty()) {
    writeError(w, 401, "OIDC_DENIED", denied);
    return;
  }
  auto cookie = r.Cookie(kClientOIDCStateCookie);
  if (!cookie) {
    writeError(w, 400, "OIDC_STATE_MISSING", "Missing Nimbro OIDC state");
    return;
  }
  clientOIDCState state;
  // The order matters: Expiry means something only once the signature has been checked and the
  // payload read.
  if (!auth.verifyJSON(*cookie, state) || state.Expiry < base::NowUnix()) {
    writeError(w, 400, "OIDC_STATE_INVALID", "Invalid Nimbro OIDC state");
    return;
  }
  if (r.QueryValue("state") != state.State) {
    writeError(w, 400, "OIDC_STATE_MISMATCH", "Nimbro OIDC state mismatch");
    return;
  }

  // The exchange comes after the cookie and state checks, so a request that fails those costs no
  // call to the provider.
  auto token = rt.provider->Exchange(r.ctx, rt.oauth2, r.QueryValue("code"));
  if (!token) {
    writeError(w, 401, "OIDC_EXCHANGE_FAILED", "Nimbro OIDC code exchange failed");
    return;
  }
  // get_string does not check the type itself, so a missing or non-string member must be turned
  // away here.
  auto raw_id_token = token->raw.find("id_token");
  if (raw_id_token == token->raw.end() || !raw_id_token->value().is_string()) {
    writeError(w, 401, "OIDC_TOKEN_MISSING", "Nimbro OIDC token is missing");
    return;
  }
  auto id_token = rt.verifier.Verify(r.ctx, raw_id_token->value().get_string());
  if (!id_token) {
    writeError(w, 401, "OIDC_TOKEN_INVALID", "Nimbro OIDC token is invalid");
    return;
  }
  // The state ties the redirect to this browser; the nonce ties the ID token to this one sign-in.
  if (id_token->nonce != state.Nonce) {
    writeError(w, 401, "OIDC_NONCE_MISMATCH", "Nimbro OIDC nonce mismatch");
    return;
  }
  auto claims = readOIDCClaims(id_token->claims);
  if (!claims) {
    writeError(w, 401, "OIDC_CLAIMS_INVALID", "Nimbro OIDC claims are invalid");
    return;
  }
  clientOIDCClaims merged = auth.mergeUserInfoClaims(r.ctx, *token, *claims);
  clientIdentity identity = identityFromOIDCClaims(rt.issuer, merged);
  // session() refuses a blank user id, so a cookie without one would not sign the user in.
  if (identity.UserID.empty()) {
    writeError(w, 401, "OIDC_ID_MISSING", "Nimbro OIDC user id is missing");
    return;
  }

  auth.setSession(w, clientSessionClaims{
                         .UserID = identity.UserID,
                         .Subject = merged.Subject,
                         .Issuer = rt.issuer,
                         .DisplayName = identity.DisplayName,
                         .Email = identity.Email,
                         .AvatarURL = identity.AvatarURL,
                         .Expiry = base::NowUnix() + kClientSessionSeconds,
                     });
  // Reached only on success; the failure returns above leave the state cookie to run out by its
  // own expiry.
  auth.clearCookie(w, kClientOIDCStateCookie);
  http::Redirect(w, r, sanitizeClientNext(state.Next), 302);
}

std::optional<clientserver::clientIdentity> Server::clientIdentity(const http::Request& r) const {
  return resolveClientIdentity(auth_, r);
}

void Server::handleClientAuthMe(http::ResponseWriter& w, http::Request& r) {
  serveClientAuthMe(auth_, w, r);
}

void Server::handleClientAuthLogout(http::ResponseWriter& w, http::Request& r) {
  serveClientAuthLogout(auth_, w, r);
}

void Server::handleClientOIDCStart(http::ResponseWriter& w, http::Request& r) {
  serveClientOIDCStart(auth_, w, r);
}

void Server::handleClientOIDCCallback(http::ResponseWriter& w, http::Request& r) {
  serveClientOIDCCallback(auth_, w, r);
}

}  // namespace clientserver
