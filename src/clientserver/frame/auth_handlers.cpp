/*
 * Takes a browser through sign-in at an OpenID Connect provider and tells the page who is signed
 * in. Start saves state, nonce, return path and expiry in a signed cookie, then redirects. The
 * callback passes the returning request to CompleteSignIn, which does not touch the response and
 * yields either a finished SignIn or the first failure. Cookies are written only after that, so a
 * failed check leaves both cookies as they were.
 */
#include "clientserver/frame/auth_handlers.hpp"

#include <boost/json/object.hpp>

#include "base/strings.hpp"
#include "base/time.hpp"
#include "clientserver/frame/client_next.hpp"
#include "clientserver/frame/session_token.hpp"
#include "clientserver/frame/user.hpp"

namespace clientserver {
namespace {

boost::json::object ClientIdentityDTO(const clientIdentity& id) {
  boost::json::object o;
  o["id"] = id.UserID;
  o["displayName"] = id.DisplayName;
  if (!id.Email.empty()) o["email"] = id.Email;
  if (!id.AvatarURL.empty()) o["avatarUrl"] = id.AvatarURL;
  o["source"] = id.Source;
  return o;
}

// The session that a successful callback sets, and the local page to return to.
struct SignIn {
  // Complete as it stands: its Expiry is counted from the moment the checks passed, and setSession
  // derives the Max-Age from it.
  clientSessionClaims session;
  std::string next;
};

// Every check of the callback, in order; the first that fails is the answer.
apiResult<SignIn> CompleteSignIn(const clientAuth& auth, const http::Request& r) {
  // oidc is null with sign-in off, so the caller must test OIDCEnabled first, as
  // handleClientOIDCCallback does.
  const clientOIDCRuntime& rt = *auth.oidc;
  if (std::string denied = base::Trim(r.QueryValue("error")); !denied.empty()) {
    return apiFail(401, "OIDC_DENIED", denied);
  }
  auto cookie = r.Cookie(kClientOIDCStateCookie);
  if (!cookie) return apiFail(400, "OIDC_STATE_MISSING", "Missing Nimbro OIDC state");
  clientOIDCState state;
  // Verification fills state, so it has to come before the expiry test. An expiry equal to the
  // current second is still accepted.
  if (!auth.verifyJSON(*cookie, state) || state.Expiry < base::NowUnix()) {
    return apiFail(400, "OIDC_STATE_INVALID", "Invalid Nimbro OIDC state");
  }
  if (r.QueryValue("state") != state.State) {
    return apiFail(400, "OIDC_STATE_MISMATCH", "Nimbro OIDC state mismatch");
  }
  // The checks above need only the request and the secret; from here on the provider is involved,
  // so a mismatched request stops before the code is spent.
  auto token = rt.provider->Exchange(r.ctx, rt.oauth2, r.QueryValue("code"));
  if (!token) return apiFail(401, "OIDC_EXCHANGE_FAILED", "Nimbro OIDC code exchange failed");
  auto raw_id_token = token->raw.find("id_token");
  // This test must precede get_string, which does not check the type.
  if (raw_id_token == token->raw.end() || !raw_id_token->value().is_string()) {
    return apiFail(401, "OIDC_TOKEN_MISSING", "Nimbro OIDC token is missing");
  }
  auto id_token = rt.verifier.Verify(r.ctx, raw_id_token->value().get_string());
  if (!id_token) return apiFail(401, "OIDC_TOKEN_INVALID", "Nimbro OIDC token is invalid");
  // The nonce travels inside the signed ID token, so a token issued for another sign-in fails here
  // although its signature is good.
  if (id_token->nonce != state.Nonce) {
    return apiFail(401, "OIDC_NONCE_MISMATCH", "Nimbro OIDC nonce mismatch");
  }
  auto claims = readOIDCClaims(id_token->claims);
  if (!claims) return apiFail(401, "OIDC_CLAIMS_INVALID", "Nimbro OIDC claims are invalid");
  // Merged only after the ID token has passed; a user-info failure returns its claims unchanged.
  clientOIDCClaims merged = auth.mergeUserInfoClaims(r.ctx, *token, *claims);
  clientIdentity identity = identityFromOIDCClaims(rt.issuer, merged);
  if (identity.UserID.empty()) {
    return apiFail(401, "OIDC_ID_MISSING", "Nimbro OIDC user id is missing");
  }
  // Issuer is the configured one, not a claim. The return path is sanitized again although it was
  // cleaned before signing.
  return SignIn{
      .session =
          {
              .UserID = identity.UserID,
              .Subject = merged.Subject,
              .Issuer = rt.issuer,
              .DisplayName = identity.DisplayName,
              .Email = identity.Email,
              .AvatarURL = identity.AvatarURL,
              .Expiry = base::NowUnix() + kClientSessionSeconds,
          },
      .next = sanitizeClientNext(state.Next),
  };
}

}  // namespace

apiResponse handleClientAuthMe(const clientAuth& auth, const http::Request& r) {
  auto identity = resolveClientIdentity(auth, r);
  // The local user of a service without sign-in is not authenticated. The nimbroClient flag below
  // asks only for an identity, so the gate is applied to that user too.
  const bool authenticated = identity && identity->Source != "local";
  boost::json::object status;
  status["authenticated"] = authenticated;
  status["oidcEnabled"] = auth.OIDCEnabled();
  if (authenticated) status["user"] = ClientIdentityDTO(*identity);
  // Whether comments, outdated marks and chat can be relayed for this browser.
  status["nimbroClient"] = identity && passesNimbroClientGate(base::Trim(identity->UserID), r);
  return apiAnswer{200, std::move(status)};
}

void handleClientAuthLogout(const clientAuth& auth, http::ResponseWriter& w, const http::Request&) {
  // Only this browser's cookie is dropped. The provider is not told, so a session held there goes
  // on.
  auth.clearCookie(w, kClientSessionCookie);
  writeJSON(w, 200, boost::json::object{{"ok", true}});
}

void handleClientOIDCStart(const clientAuth& auth, http::ResponseWriter& w,
                           const http::Request& r) {
  if (!auth.OIDCEnabled()) {
    http::NotFound(w);
    return;
  }
  // Two separate values, because they return by different ways: the state in the callback's query,
  // the nonce in the ID token.
  const std::string state = randomClientToken();
  const std::string nonce = randomClientToken();
  boost::json::object payload;
  payload["state"] = state;
  payload["nonce"] = nonce;
  // Cleaned before signing: "/store?tab=2" is kept, while "//other/x" becomes "/".
  payload["next"] = sanitizeClientNext(r.QueryValue("next"));
  payload["exp"] = base::NowUnix() + kClientOIDCStateSeconds;
  auth.setOIDCState(w, auth.signJSON(payload));
  http::Redirect(w, r, auth.oidc->oauth2.AuthCodeURL(state, nonce), 302);
}

void handleClientOIDCCallback(const clientAuth& auth, http::ResponseWriter& w,
                              const http::Request& r) {
  if (!auth.OIDCEnabled()) {
    http::NotFound(w);
    return;
  }
  auto signin = CompleteSignIn(auth, r);
  if (!signin) {
    writeError(w, signin.error());
    return;
  }
  // Both cookie headers must be set before the redirect writes the response.
  auth.setSession(w, signin->session);
  auth.clearCookie(w, kClientOIDCStateCookie);
  http::Redirect(w, r, signin->next, 302);
}

}  // namespace clientserver
