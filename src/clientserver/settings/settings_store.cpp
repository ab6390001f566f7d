/*
 * Loads and stores a user's settings as key/value rows plus one schedule row. The load and store
 * functions work on whatever client or transaction they are handed, and a store looks its row up
 * first, then updates it by id or creates it. loadClientSettings gathers the rows into the
 * document, and clientSettings runs it inside a read transaction. The other functions that take a
 * Server use its own client, and those that return plain values turn a failed read into a default.
 */
#include "clientserver/settings/settings_store.hpp"

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/frame/user.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"
#include "pagination/pagination.hpp"

namespace clientserver {

// ---- store ----

namespace {

// Turns the not-found error into an empty optional, so that callers can tell a missing row, which
// means a default or a create, from a failed query, which stays an error.
base::Result<std::optional<ent::ClientSetting>> LoadSettingRow(const base::Context& ctx,
                                                               const ent::EntityClients& db,
                                                               std::string_view user,
                                                               std::string_view key) {
  auto row = db.ClientSetting()
                 .Query()
                 .Where(ent::clientsetting::UserIDEQ(std::string(user)),
                        ent::clientsetting::KeyEQ(std::string(key)))
                 .Only(ctx);
  if (row) return std::optional<ent::ClientSetting>(std::move(*row));
  if (ent::IsNotFound(row.error())) return std::optional<ent::ClientSetting>();
  return base::Fail(row.error());
}

}  // namespace

base::Result<std::optional<std::string>> loadClientSetting(const base::Context& ctx,
                                                           const ent::EntityClients& db,
                                                           std::string_view user,
                                                           std::string_view key) {
  auto row = TRY(LoadSettingRow(ctx, db, user, key));
  // No row and a row holding "" stay apart here: the first gives none, the second an empty text.
  // Callers that use value_or("") treat the two alike.
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(std::move(row->Value));
}

base::Status storeClientSetting(const base::Context& ctx, const ent::EntityClients& db,
                                std::string_view user, std::string_view key,
                                std::string_view value) {
  // A failed look-up is returned as it is: creating a row then would only hide the cause
  // behind a constraint error.
  auto row = TRY(LoadSettingRow(ctx, db, user, key));
  if (!row) {
    return db.ClientSetting()
        .Create()
        .SetUserID(std::string(user))
        .SetKey(std::string(key))
        .SetValue(std::string(value))
        .Exec(ctx);
  }
  // Updating by the id of the row just found changes the value alone; user and key stay as they
  // were created.
  return db.ClientSetting().UpdateOneID(row->ID).SetValue(std::string(value)).Exec(ctx);
}

base::Result<int64_t> loadInstallSuccessDismissSeconds(const base::Context& ctx,
                                                       const ent::EntityClients& db,
                                                       std::string_view user) {
  auto stored = TRY(loadClientSetting(ctx, db, user, kSettingInstallSuccessDismissSeconds));
  // A missing row and unreadable text both end at the default 3, while a readable number goes
  // through the clamp: "75" gives 60 and "-2" gives 3.
  auto seconds = parseIntSetting(stored.value_or(""));
  return clampInstallSuccessDismissSeconds(seconds.value_or(kDefaultInstallSuccessDismissSeconds));
}

base::Result<std::optional<ent::ClientSyncSetting>> loadClientSyncSetting(
    const base::Context& ctx, const ent::EntityClients& db, std::string_view user) {
  auto row = db.ClientSyncSetting()
                 .Query()
                 .Where(ent::clientsyncsetting::UserIDEQ(std::string(user)))
                 .Only(ctx);
  if (row) return std::optional<ent::ClientSyncSetting>(std::move(*row));
  if (ent::IsNotFound(row.error())) return std::optional<ent::ClientSyncSetting>();
  return base::Fail(row.error());
}

base::Result<ent::ClientSyncSetting> storeClientSyncSetting(const base::Context& ctx,
                                                            const ent::EntityClients& db,
                                                            std::string_view user,
                                                            const ClientSettingsUpdateDTO& in) {
  // Flags and intervals are settled together before writing, so the row holds the schedule as it
  // takes effect, not as it was sent. With updates on at 30 minutes and sync off at 120, the row
  // gets sync on at 30.
  clientSchedule s = effectiveClientSchedule(in.AutoSyncEnabled, in.AutoSyncIntervalMinutes,
                                             in.AutoUpdateEnabled, in.AutoUpdateIntervalMinutes);
  auto row = TRY(loadClientSyncSetting(ctx, db, user));
  if (!row) {
    return db.ClientSyncSetting()
        .Create()
        .SetUserID(std::string(user))
        .SetAutoSyncEnabled(s.AutoSyncEnabled)
        .SetAutoSyncIntervalMinutes(s.AutoSyncIntervalMinutes)
        .SetSyncOnStartup(in.SyncOnStartup)
        .SetAutoUpdateEnabled(s.AutoUpdateEnabled)
        .SetAutoUpdateIntervalMinutes(s.AutoUpdateIntervalMinutes)
        .Save(ctx);
  }
  // Sets the same columns as the create branch, and the two must stay in step: a schedule column
  // added only above would silently keep its old value on an update. SyncOnStartup comes straight
  // from the update because the schedule rules do not cover it.
  return db.ClientSyncSetting()
      .UpdateOneID(row->ID)
      .SetAutoSyncEnabled(s.AutoSyncEnabled)
      .SetAutoSyncIntervalMinutes(s.AutoSyncIntervalMinutes)
      .SetSyncOnStartup(in.SyncOnStartup)
      .SetAutoUpdateEnabled(s.AutoUpdateEnabled)
      .SetAutoUpdateIntervalMinutes(s.AutoUpdateIntervalMinutes)
      .Save(ctx);
}

base::Result<ClientSettingsDTO> loadClientSettings(const base::Context& ctx,
                                                   const ent::EntityClients& db,
                                                   std::string_view user) {
  auto title = TRY(loadClientSetting(ctx, db, user, kSettingClientTitle));
  auto name = TRY(loadClientSetting(ctx, db, user, kSettingCommentDisplayName));
  auto page = TRY(loadClientSetting(ctx, db, user, kSettingDefaultPageSize));
  auto seconds = TRY(loadInstallSuccessDismissSeconds(ctx, db, user));
  auto schedule = TRY(loadClientSyncSetting(ctx, db, user));
  // A missing or unreadable page size enters the clamp as 24, so it cannot fail the whole
  // document.
  int64_t page_size =
      pagination::ClampPageSize(parseIntSetting(page.value_or("")).value_or(kDefaultClientPageSize),
                                kDefaultClientPageSize, kMaxClientPageSize);
  // The texts are only trimmed here, since the length cut is made when they are saved. The pointer
  // refers to the local row, which lives until the call is over; null stands for no schedule row.
  return clientSettingsDTO(base::Trim(title.value_or("")), base::Trim(name.value_or("")), page_size,
                           seconds, schedule.has_value() ? &*schedule : nullptr);
}

// ---- the service's readers ----

std::string clientSetting(Server& s, const base::Context& ctx, std::string_view user,
                          std::string_view key) {
  // A failed read and a missing row both become "", so the caller cannot tell them apart;
  // loadClientSetting keeps the difference.
  auto v = loadClientSetting(ctx, *s.db, user, key);
  return v ? v->value_or("") : "";
}

int64_t clientInstallSuccessDismissSeconds(Server& s, const base::Context& ctx,
                                           std::string_view user) {
  // This fallback covers a failed read only; a missing or unreadable value has already become 3 in
  // the load.
  return loadInstallSuccessDismissSeconds(ctx, *s.db, user)
      .value_or(kDefaultInstallSuccessDismissSeconds);
}

std::string clientCommentDisplayName(const ent::EntityClients& db, const http::Request& r) {
  auto stored = loadClientSetting(r.ctx, db, currentUserID(r), kSettingCommentDisplayName);
  // A failed read, a missing row and a blank name all lead to the language default, so a read
  // error does not reach the caller.
  std::string name = stored ? base::Trim(stored->value_or("")) : std::string();
  if (!name.empty()) return name;
  return defaultClientCommentDisplayName(r);
}

base::Result<std::optional<ent::ClientSyncSetting>> clientSyncSetting(Server& s,
                                                                      const base::Context& ctx,
                                                                      std::string_view user) {
  return loadClientSyncSetting(ctx, *s.db, user);
}

base::Result<ent::ClientSyncSetting> setClientSyncSetting(Server& s, const base::Context& ctx,
                                                          std::string_view user,
                                                          const ClientSettingsUpdateDTO& in) {
  // Writes through the service's client and not a transaction. A caller that must save this row
  // together with other settings needs storeClientSyncSetting with its own transaction.
  return storeClientSyncSetting(ctx, *s.db, user, in);
}

base::Result<ClientSettingsDTO> clientSettings(Server& s, const base::Context& ctx,
                                               std::string_view user) {
  // Five point reads: one connection and one snapshot for all of them.
  auto reads = s.db->ReadTx(ctx);
  if (!reads) return base::Fail(reads.error());
  // The read transaction must stay open until the last row is loaded. The document owns its
  // values, so nothing refers to the transaction after the return.
  return loadClientSettings(ctx, *reads, user);
}

}  // namespace clientserver
