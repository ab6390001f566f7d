// The settings store: four key/value rows of client_settings per user (title, comment display
// name, default page size, install notice time) and one schedule row of client_sync_settings
// (automatic sync and update).
//
// The store functions take an entity client or a transaction's accessors, so that one settings
// update can write every row in one transaction; the service's readers below read through the
// service's client and never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/server.hpp"
#include "clientserver/settings/settings.hpp"
#include "ent/clientsyncsetting/clientsyncsetting.hpp"
#include "http/request.hpp"

namespace ent {
class EntityClients;
}

namespace clientserver {

// ---- store ----

// The stored value of (user, key) unchanged; none when there is no row. Other failures are
// errors.
base::Result<std::optional<std::string>> loadClientSetting(const base::Context& ctx,
                                                           const ent::EntityClients& db,
                                                           std::string_view user,
                                                           std::string_view key);
// Creates or updates the row of (user, key).
base::Status storeClientSetting(const base::Context& ctx, const ent::EntityClients& db,
                                std::string_view user, std::string_view key,
                                std::string_view value);
// The stored dismiss seconds after the dismiss rule; 3 when there is no row or the value is
// unreadable.
base::Result<int64_t> loadInstallSuccessDismissSeconds(const base::Context& ctx,
                                                       const ent::EntityClients& db,
                                                       std::string_view user);
// The user's schedule row; none when there is none.
base::Result<std::optional<ent::ClientSyncSetting>> loadClientSyncSetting(
    const base::Context& ctx, const ent::EntityClients& db, std::string_view user);
// Creates or updates the user's schedule row with the update's five schedule members after
// the schedule rules (the last-run columns untouched); the row as saved.
base::Result<ent::ClientSyncSetting> storeClientSyncSetting(const base::Context& ctx,
                                                            const ent::EntityClients& db,
                                                            std::string_view user,
                                                            const ClientSettingsUpdateDTO& in);
// The whole document from storage. Missing rows and unreadable values give their defaults; a
// failed read is an error.
base::Result<ClientSettingsDTO> loadClientSettings(const base::Context& ctx,
                                                   const ent::EntityClients& db,
                                                   std::string_view user);

// ---- the service's readers ----

// The stored value of (user, key); "" when there is none or the read fails.
std::string clientSetting(Server& s, const base::Context& ctx, std::string_view user,
                          std::string_view key);
// The install notice time, 0 to 60 seconds (3 when none is stored).
int64_t clientInstallSuccessDismissSeconds(Server& s, const base::Context& ctx,
                                           std::string_view user);
// The name sent with comments and chat: the stored name, else the language default. Read
// through db, so that it can join the caller's read transaction.
std::string clientCommentDisplayName(const ent::EntityClients& db, const http::Request& r);
// The user's schedule row, none when there is none.
base::Result<std::optional<ent::ClientSyncSetting>> clientSyncSetting(Server& s,
                                                                      const base::Context& ctx,
                                                                      std::string_view user);
// Creates or updates the user's schedule row from a settings update.
base::Result<ent::ClientSyncSetting> setClientSyncSetting(Server& s, const base::Context& ctx,
                                                          std::string_view user,
                                                          const ClientSettingsUpdateDTO& in);
// The settings document; a failed read is an error (missing rows give defaults).
base::Result<ClientSettingsDTO> clientSettings(Server& s, const base::Context& ctx,
                                               std::string_view user);

}  // namespace clientserver
