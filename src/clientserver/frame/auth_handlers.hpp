// The four sign-in routes. They need only the sign-in state, so they take it in place of the
// service; the route table binds the service's.
#pragma once

#include "clientserver/frame/auth.hpp"
#include "clientserver/frame/respond.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace clientserver {

// "GET /api/client/v1/auth/me": {"authenticated", "oidcEnabled", "user"}; always 200.
apiResponse handleClientAuthMe(const clientAuth& auth, const http::Request& r);
// "POST /api/client/v1/auth/logout": clears the session cookie; {"ok": true}.
void handleClientAuthLogout(const clientAuth& auth, http::ResponseWriter& w,
                            const http::Request& r);
// "GET /auth/oidc/start": state cookie, then 302 to the provider (404 with sign-in off).
void handleClientOIDCStart(const clientAuth& auth, http::ResponseWriter& w, const http::Request& r);
// "GET /auth/oidc/callback": checks state, code, ID token and nonce; sets the session and
// redirects to the page the sign-in started from (404 with sign-in off).
void handleClientOIDCCallback(const clientAuth& auth, http::ResponseWriter& w,
                              const http::Request& r);

}  // namespace clientserver
