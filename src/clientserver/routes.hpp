// The service's one route table.
#pragma once

#include <string>

#include "clientserver/server.hpp"
#include "http/handler.hpp"

namespace clientserver {

// Registers every route on the service's router, in table order: the sign-in routes, the API
// routes behind the identity guard, the health check and the web client. Called once by New.
void routes(Server& s);

// The handler behind the identity guard: 401 "CLIENT_AUTH_REQUIRED" without an identity,
// otherwise the handler runs with the identity in the request's context.
http::Handler clientAPI(const Server& s, http::Handler h);

// The answer of a streaming route when the stream lane is full: 503 "STREAM_LIMIT_REACHED" "Too
// many open event streams". Runs on the I/O thread.
void handleStreamLaneFull(http::ResponseWriter& w, http::Request& r);

// The share of the request workers that a request of a route waiting on sources or the platform
// counts in: its user's id, as the identity guard will resolve it; none without an identity.
// Runs on the I/O thread.
std::string requestUserShare(const clientAuth& auth, const http::Request& r);

// The answer of such a route when its user has every running and waiting place taken: 503
// "TOO_MANY_REQUESTS". Runs on the I/O thread.
void handleUserShareFull(http::ResponseWriter& w, http::Request& r);

// "GET /healthz": {"ok": true, "service": "nimbro-private-store-client"}.
void handleHealthz(http::ResponseWriter& w, http::Request& r);

}  // namespace clientserver
