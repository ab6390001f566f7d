// Server: the one service object. Built once at start-up by New, shared by every handler; owns
// the database, the outbound clients, the sign-in state and the router.
#pragma once

#include <boost/json/value.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/auth.hpp"
#include "clientserver/config.hpp"
#include "clientserver/source_policy.hpp"
#include "clientserver/user.hpp"
#include "ent/client.hpp"
#include "http/router.hpp"
#include "httpclient/client.hpp"
#include "sqlite/pool.hpp"

namespace clientserver {

struct ClientSettingsDTO;
struct ClientSettingsUpdateDTO;

// Fires once and stays fired; waiters give up when their context ends.
class CompletionSignal {
 public:
  void Fire();
  // True when fired before the context ended.
  bool Wait(const base::Context& ctx);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fired_ = false;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  using Handler = void (Server::*)(http::ResponseWriter&, http::Request&);

  // Opens and prepares the database, sets up sign-in and the outbound clients, registers every
  // route. On failure everything opened is closed again.
  static base::Result<std::shared_ptr<Server>> New(Config cfg);

  // The router, the HTTP server's only handler.
  std::shared_ptr<const http::Router> HTTPHandler() const { return mux_; }
  // Stops background work; waits for it within the context's deadline.
  base::Status Stop(const base::Context& ctx);
  // Stops, then closes the database; waits within the context's deadline (the close goes on
  // in the background after a missed deadline).
  base::Status CloseContext(const base::Context& ctx);
  // Makes sure both outbound clients exist (filled in under a lock when missing).
  void ensureHTTPClients();

  // ---- request identity ----
  // Header identity, else a valid session, else the local user while sign-in is off.
  std::optional<clientserver::clientIdentity> clientIdentity(const http::Request& r) const;
  // The handler behind the identity guard (401 "CLIENT_AUTH_REQUIRED" without an identity).
  http::Handler clientAPI(Handler h);

  // ---- handlers ----
  void handleHealthz(http::ResponseWriter& w, http::Request& r);
  void handleClientAuthMe(http::ResponseWriter& w, http::Request& r);
  void handleClientAuthLogout(http::ResponseWriter& w, http::Request& r);
  void handleClientOIDCStart(http::ResponseWriter& w, http::Request& r);
  void handleClientOIDCCallback(http::ResponseWriter& w, http::Request& r);
  void handleGetSettings(http::ResponseWriter& w, http::Request& r);
  void handleUpdateSettings(http::ResponseWriter& w, http::Request& r);
  void handleListSources(http::ResponseWriter& w, http::Request& r);
  void handleCreateSource(http::ResponseWriter& w, http::Request& r);
  void handleUpdateSource(http::ResponseWriter& w, http::Request& r);
  void handleDeleteSource(http::ResponseWriter& w, http::Request& r);

  // ---- settings (settings.cpp) ----
  // The stored value of (user, key); "" when there is none or the read fails.
  std::string clientSetting(const base::Context& ctx, std::string_view user, std::string_view key);
  // The user's default page size: ClampPageSize(stored value, or fallback, fallback, max).
  int64_t clientDefaultPageSize(const base::Context& ctx, std::string_view user, int64_t fallback,
                                int64_t max);
  // The install notice time, 0 to 60 seconds (3 when none is stored).
  int64_t clientInstallSuccessDismissSeconds(const base::Context& ctx, std::string_view user);
  // The name sent with comments and chat: the stored name, else the language default.
  std::string clientCommentDisplayName(const http::Request& r);
  // The user's schedule row, none when there is none.
  base::Result<std::optional<ent::ClientSyncSetting>> clientSyncSetting(const base::Context& ctx,
                                                                        std::string_view user);
  // Creates or updates the user's schedule row from a settings update.
  base::Result<ent::ClientSyncSetting> setClientSyncSetting(const base::Context& ctx,
                                                            std::string_view user,
                                                            const ClientSettingsUpdateDTO& in);
  // The settings document; a failed read is an error (missing rows give defaults).
  base::Result<ClientSettingsDTO> clientSettings(const base::Context& ctx, std::string_view user);

  // ---- sources (source_input.cpp, asset_links.cpp) ----
  // Asks the source URL policy about a normalised URL for the request's identity; false after
  // answering 422 "SOURCE_URL_NOT_ALLOWED" or 401 "CLIENT_AUTH_REQUIRED".
  bool validateSourceURL(http::ResponseWriter& w, const http::Request& r, std::string_view url);
  // Drops the links of these owners (ids above 0, each once) and then every image of those
  // links that no link names any more; the first error is returned.
  base::Status deleteClientAssetLinksForOwnerIDs(const base::Context& ctx,
                                                 std::string_view owner_type,
                                                 const std::vector<int64_t>& owner_ids);
  // The same on the given entity client, for example a transaction's.
  static base::Status deleteClientAssetLinksForOwnerIDs(const base::Context& ctx,
                                                        const ent::EntityClients& db,
                                                        std::string_view owner_type,
                                                        const std::vector<int64_t>& owner_ids);

  const Config& cfg() const { return cfg_; }
  ent::Client& db() { return *db_; }
  const clientAuth& auth() const { return auth_; }
  const sourceURLPolicy& sourcePolicy() const { return *sourcePolicy_; }
  httpclient::Client httpClient();
  httpclient::Client streamClient();

 private:
  Server() = default;
  // Registers every route on the router.
  void routes();
  void startStop();
  void startClose();

  Config cfg_;
  std::optional<ent::Client> db_;
  std::shared_ptr<sqlite::Pool> sqlDB_;
  std::shared_ptr<http::Router> mux_;
  clientAuth auth_;
  std::optional<httpclient::Client> httpClient_;
  std::optional<httpclient::Client> streamClient_;
  std::mutex httpClientsMu_;
  std::shared_ptr<const sourceURLPolicy> sourcePolicy_;

  std::once_flag stopOnce_;
  std::shared_ptr<CompletionSignal> stopDone_;
  base::Status stopErr_;
  std::once_flag closeOnce_;
  std::shared_ptr<CompletionSignal> closeDone_;
  base::Status closeErr_;
};

}  // namespace clientserver
