#include <boost/json/object.hpp>

#include "clientserver/cross_origin.hpp"
#include "clientserver/respond.hpp"
#include "clientserver/server.hpp"
#include "http/static_files.hpp"
#include "webclient/tree.hpp"

namespace clientserver {

void Server::routes() {
  auto route = [this](std::string_view pattern, Handler h, bool guarded) {
    http::Handler handler;
    if (guarded) {
      handler = clientAPI(h);
    } else {
      handler = [this, h](http::ResponseWriter& w, http::Request& r) { (this->*h)(w, r); };
    }
    mux_->Handle(pattern, protectCrossOrigin(std::move(handler)));
  };
  route("GET /api/client/v1/auth/me", &Server::handleClientAuthMe, false);
  route("POST /api/client/v1/auth/logout", &Server::handleClientAuthLogout, false);
  route("GET /auth/oidc/start", &Server::handleClientOIDCStart, false);
  route("GET /auth/oidc/callback", &Server::handleClientOIDCCallback, false);
  route("GET /api/client/v1/sources", &Server::handleListSources, true);
  route("POST /api/client/v1/sources", &Server::handleCreateSource, true);
  route("PATCH /api/client/v1/sources/{id}", &Server::handleUpdateSource, true);
  route("DELETE /api/client/v1/sources/{id}", &Server::handleDeleteSource, true);
  route("GET /api/client/v1/settings", &Server::handleGetSettings, true);
  route("PATCH /api/client/v1/settings", &Server::handleUpdateSettings, true);
  mux_->Handle("GET /healthz",
               [this](http::ResponseWriter& w, http::Request& r) { handleHealthz(w, r); },
               {.run_inline = true});
  mux_->Handle("/", http::embeddedClientHandler(webclient::Tree()), {.run_inline = true});
}

http::Handler Server::clientAPI(Handler h) {
  return [this, h](http::ResponseWriter& w, http::Request& r) {
    auto identity = clientIdentity(r);
    if (!identity) {
      writeError(w, 401, "CLIENT_AUTH_REQUIRED", "Nimbro OIDC login is required");
      return;
    }
    r.ctx = withClientIdentity(r.ctx, std::move(*identity));
    (this->*h)(w, r);
  };
}

void Server::handleHealthz(http::ResponseWriter& w, http::Request&) {
  static const std::string body = "{\"ok\":true,\"service\":\"nimbro-private-store-client\"}\n";
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(200);
  w.Write(body);
}

}  // namespace clientserver
