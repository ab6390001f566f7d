// The service's one route table. A route's handler takes one of three forms:
//  - a JSON handler, `apiResponse handleX(Server&, http::Request&)`, registered through json();
//  - a writer handler for streams, relayed bodies and redirects, `void handleX(Server&,
//    ResponseWriter&, Request&)`, or `apiResult<void> handleX(...)` when it writes its own answer
//    and returns the apiError to answer when it wrote nothing; registered through writer();
//  - the sign-in handlers, which need only the sign-in state.
// Every route but the health check and the web client passes the cross-origin check; guarded
// routes then pass the identity guard.
#include "clientserver/routes.hpp"

#include <boost/json/object.hpp>

#include "clientserver/apps/app_handlers.hpp"
#include "clientserver/assets/asset_handlers.hpp"
#include "clientserver/frame/auth_handlers.hpp"
#include "clientserver/frame/cross_origin.hpp"
#include "clientserver/frame/respond.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/installs/install_api.hpp"
#include "clientserver/installs/install_history.hpp"
#include "clientserver/installs/install_tasks.hpp"
#include "clientserver/installs/update_policy.hpp"
#include "clientserver/installs/update_queue.hpp"
#include "clientserver/relay/chat_events.hpp"
#include "clientserver/relay/chat_handlers.hpp"
#include "clientserver/relay/comment_handlers.hpp"
#include "clientserver/settings/settings_handlers.hpp"
#include "clientserver/sources/source_handlers.hpp"
#include "clientserver/sync/sync_handlers.hpp"
#include "http/router.hpp"
#include "http/static_files.hpp"
#include "webclient/tree.hpp"

namespace clientserver {
namespace {

enum class Guard { kOpen, kIdentity };

using ServiceJSONHandler = apiResponse (*)(Server&, http::Request&);
using ServiceWriterHandler = void (*)(Server&, http::ResponseWriter&, http::Request&);
using ServiceRelayHandler = apiResult<void> (*)(Server&, http::ResponseWriter&, http::Request&);

}  // namespace

void routes(Server& s) {
  http::Router& mux = *s.mux;
  auto route = [&](std::string_view pattern, http::Handler h, Guard guard,
                   http::RouteOptions options = {}) {
    auto checked = [&](http::Handler next) {
      if (guard == Guard::kIdentity) next = clientAPI(s, std::move(next));
      return protectCrossOrigin(std::move(next));
    };
    // An answer tried on the I/O thread passes the same checks first.
    if (options.inline_first) options.inline_first = checked(std::move(options.inline_first));
    mux.Handle(pattern, checked(std::move(h)), std::move(options));
  };
  auto json = [&s](ServiceJSONHandler h) {
    return serveJSON([&s, h](http::Request& r) { return h(s, r); });
  };
  auto writer = [&s](ServiceWriterHandler h) -> http::Handler {
    return [&s, h](http::ResponseWriter& w, http::Request& r) { h(s, w, r); };
  };
  auto relay = [&s](ServiceRelayHandler h) -> http::Handler {
    return [&s, h](http::ResponseWriter& w, http::Request& r) {
      if (auto done = h(s, w, r); !done) writeError(w, done.error());
    };
  };
  const clientAuth& auth = s.auth;
  auto signin = [&auth](void (*h)(const clientAuth&, http::ResponseWriter&,
                                  const http::Request&)) -> http::Handler {
    return [&auth, h](http::ResponseWriter& w, http::Request& r) { h(auth, w, r); };
  };
  // Routes whose handlers wait on a source or the platform: each user's requests of them take at
  // most the HTTP server's share of the workers (http::WorkerShare), so that one user cannot hold
  // up the others. Quick routes (the database only) count in no share.
  const http::RouteOptions waits{
      .share = [&auth](const http::Request& r) { return requestUserShare(auth, r); },
      .share_full = handleUserShareFull,
  };

  route("GET /api/client/v1/auth/me",
        serveJSON([&auth](http::Request& r) { return handleClientAuthMe(auth, r); }), Guard::kOpen);
  route("POST /api/client/v1/auth/logout", signin(handleClientAuthLogout), Guard::kOpen);
  route("GET /auth/oidc/start", signin(handleClientOIDCStart), Guard::kOpen);
  route("GET /auth/oidc/callback", signin(handleClientOIDCCallback), Guard::kOpen);
  route("GET /api/client/v1/sources", json(handleListSources), Guard::kIdentity);
  route("POST /api/client/v1/sources", json(handleCreateSource), Guard::kIdentity);
  route("PATCH /api/client/v1/sources/{id}", json(handleUpdateSource), Guard::kIdentity);
  route("DELETE /api/client/v1/sources/{id}", json(handleDeleteSource), Guard::kIdentity);
  route("POST /api/client/v1/sources/{id}/sync", json(handleSyncSource), Guard::kIdentity, waits);
  route("POST /api/client/v1/sources/sync", json(handleSyncAllSources), Guard::kIdentity, waits);
  // A page answered before and still current is answered on the I/O thread.
  route("GET /api/client/v1/apps", writer(handleListApps), Guard::kIdentity,
        {.inline_first = writer(serveKeptAppsPage)});
  route("GET /api/client/v1/apps/{id}", json(handleGetApp), Guard::kIdentity);
  route("GET /api/client/v1/apps/{id}/versions", json(handleGetAppVersions), Guard::kIdentity);
  // An image kept in memory is answered on the I/O thread, others through the database.
  route("GET /api/client/v1/assets/{id}", writer(handleClientAsset), Guard::kIdentity,
        {.inline_first = writer(serveKeptClientAsset)});
  route("HEAD /api/client/v1/assets/{id}", writer(handleClientAsset), Guard::kIdentity,
        {.inline_first = writer(serveKeptClientAsset)});
  route("GET /api/client/v1/settings", json(handleGetSettings), Guard::kIdentity);
  route("PATCH /api/client/v1/settings", json(handleUpdateSettings), Guard::kIdentity);
  route("GET /api/client/v1/apps/{id}/comments", relay(handleListSourceAppComments),
        Guard::kIdentity, waits);
  route("POST /api/client/v1/apps/{id}/comments", relay(handleCreateSourceAppComment),
        Guard::kIdentity, waits);
  route("DELETE /api/client/v1/apps/{id}/comments/{commentId}", relay(handleDeleteSourceAppComment),
        Guard::kIdentity, waits);
  route("POST /api/client/v1/apps/{id}/outdated-marks", relay(handleMarkSourceAppOutdated),
        Guard::kIdentity, waits);
  route("DELETE /api/client/v1/apps/{id}/outdated-marks", relay(handleClearSourceAppOutdated),
        Guard::kIdentity, waits);
  route("POST /api/client/v1/apps/{id}/chat", relay(handleCreateAppChatConversation),
        Guard::kIdentity, waits);
  route("GET /api/client/v1/chat/conversations", relay(handleListChatConversations),
        Guard::kIdentity, waits);
  route("GET /api/client/v1/chat/conversations/{id}/messages", relay(handleListChatMessages),
        Guard::kIdentity, waits);
  route("POST /api/client/v1/chat/conversations/{id}/messages", relay(handleCreateChatMessage),
        Guard::kIdentity, waits);
  route("POST /api/client/v1/chat/conversations/{id}/read", relay(handleReadChatConversation),
        Guard::kIdentity, waits);
  route("DELETE /api/client/v1/chat/conversations/{id}", relay(handleDeleteChatConversation),
        Guard::kIdentity, waits);
  // Event streams run in the HTTP server's stream lane; a full lane answers at once.
  route("GET /api/client/v1/chat/events", relay(handleChatEvents), Guard::kIdentity,
        {.streaming = true, .lane_full = handleStreamLaneFull});
  route("GET /api/client/v1/installed", json(handleInstalled), Guard::kIdentity, waits);
  route("PATCH /api/client/v1/installed-apps/{packageId}/update-policy",
        json(handleSetAutoUpdatePolicy), Guard::kIdentity);
  route("POST /api/client/v1/install", json(handleInstall), Guard::kIdentity, waits);
  route("GET /api/client/v1/install-tasks/{taskId}", json(handleGetInstallTask), Guard::kIdentity,
        waits);
  route("DELETE /api/client/v1/install-tasks/{taskId}", json(handleCancelInstallTask),
        Guard::kIdentity, waits);
  route("POST /api/client/v1/updates/run", json(handleRunUpdateQueue), Guard::kIdentity, waits);
  route("GET /api/client/v1/updates/run", json(handleGetUpdateQueue), Guard::kIdentity);
  // A cancel only sets the run's flag: it never waits behind the work it cancels.
  route("DELETE /api/client/v1/updates/run", json(handleCancelUpdateQueue), Guard::kIdentity);
  route("GET /api/client/v1/history", json(handleInstallHistory), Guard::kIdentity);
  mux.Handle("GET /healthz", handleHealthz, {.run_inline = true});
  mux.Handle("/", http::embeddedClientHandler(webclient::Tree()), {.run_inline = true});
}

http::Handler clientAPI(const Server& s, http::Handler h) {
  return [&s, h = std::move(h)](http::ResponseWriter& w, http::Request& r) {
    auto identity = resolveClientIdentity(s.auth, r);
    if (!identity) {
      writeError(w, clientAuthRequired());
      return;
    }
    r.ctx = withClientIdentity(r.ctx, std::move(*identity));
    h(w, r);
  };
}

void handleStreamLaneFull(http::ResponseWriter& w, http::Request&) {
  writeError(w, streamLimitReached());
}

std::string requestUserShare(const clientAuth& auth, const http::Request& r) {
  auto identity = resolveClientIdentity(auth, r);
  return identity ? identity->UserID : std::string();
}

void handleUserShareFull(http::ResponseWriter& w, http::Request&) {
  writeError(w, tooManyRequests());
}

void handleHealthz(http::ResponseWriter& w, http::Request&) {
  static const std::string body = "{\"ok\":true,\"service\":\"nimbro-private-store-client\"}\n";
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(200);
  w.Write(body);
}

}  // namespace clientserver
