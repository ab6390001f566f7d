/*
 * Reads, normalises and stores a user's client settings. Plain values live as text rows keyed by
 * user and key, while the sync schedule has a row of its own per user. Loading gathers both,
 * applies defaults and limits, and builds the document that ToJSON writes out; storing a schedule
 * applies the same schedule rules before the write. The free load and store functions report
 * database errors, whereas some of the Server readers at the end replace a failure with a default.
 */
#include "clientserver/settings.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "clientserver/server.hpp"
#include "clientserver/user.hpp"
#include "ent/errors.hpp"
#include "jsonx/writer.hpp"
#include "pagination/pagination.hpp"

namespace clientserver {

// ---- documents ----

boost::json::object ClientSettingsDTO::ToJSON() const {
  // An absent time leaves its key out of the object instead of writing null.
  auto put_time = [](boost::json::object& o, std::string_view key,
                     const std::optional<base::Time>& t) {
    if (t) o[key] = base::FormatRFC3339Nano(*t);
  };
  boost::json::object o;
  o["clientTitle"] = ClientTitle;
  o["commentDisplayName"] = CommentDisplayName;
  o["defaultPageSize"] = DefaultPageSize;
  o["autoSyncEnabled"] = AutoSyncEnabled;
  o["autoSyncIntervalMinutes"] = AutoSyncIntervalMinutes;
  o["syncOnStartup"] = SyncOnStartup;
  o["installSuccessDismissSeconds"] = InstallSuccessDismissSeconds;
  put_time(o, "lastAutoSyncAt", LastAutoSyncAt);
  // Status and error texts are dropped when empty. clientSettingsDTO turns a missing column into
  // an empty string, so a schedule without a recorded run shows neither key.
  jsonx::PutIfNotEmpty(o, "lastAutoSyncStatus", LastAutoSyncStatus);
  jsonx::PutIfNotEmpty(o, "lastAutoSyncError", LastAutoSyncError);
  o["autoUpdateEnabled"] = AutoUpdateEnabled;
  o["autoUpdateIntervalMinutes"] = AutoUpdateIntervalMinutes;
  put_time(o, "lastAutoUpdateAt", LastAutoUpdateAt);
  jsonx::PutIfNotEmpty(o, "lastAutoUpdateStatus", LastAutoUpdateStatus);
  jsonx::PutIfNotEmpty(o, "lastAutoUpdateError", LastAutoUpdateError);
  return o;
}

base::Status ClientSettingsUpdateDTO::Read(const boost::json::value& v,
                                           ClientSettingsUpdateDTO& out) {
  // The fields are chained and the outcome is collected once, by Finish. Values are taken as sent:
  // interval limits are applied later, in storeClientSyncSetting. The last-run times, statuses and
  // errors are not read, so a request cannot set them.
  jsonx::ObjectReader rd(v);
  rd.Field("clientTitle", out.ClientTitle)
      .Field("commentDisplayName", out.CommentDisplayName)
      .Field("defaultPageSize", out.DefaultPageSize)
      .Field("autoSyncEnabled", out.AutoSyncEnabled)
      .Field("autoSyncIntervalMinutes", out.AutoSyncIntervalMinutes)
      .Field("syncOnStartup", out.SyncOnStartup)
      .Field("installSuccessDismissSeconds", out.InstallSuccessDismissSeconds)
      .Field("autoUpdateEnabled", out.AutoUpdateEnabled)
      .Field("autoUpdateIntervalMinutes", out.AutoUpdateIntervalMinutes);
  return rd.Finish();
}

// ---- rules ----

std::string sanitizeClientSetting(std::string_view text, int64_t max) {
  // Whitespace is collapsed before counting, so runs of spaces do not use up the limit.
  std::string words = base::CollapseSpace(text);
  // This has to precede the casts below, because a negative max would become a huge size_t and
  // disable the limit.
  if (max <= 0) return "";
  // The limit counts runes, not bytes, so a multi-byte character is not cut in half.
  if (base::RuneCount(words) > static_cast<size_t>(max)) {
    return base::TruncateRunes(words, static_cast<size_t>(max));
  }
  return words;
}

// The result is always within 5 to 1440 minutes, the upper end being one day. Zero or negative
// means "not set" and gives 60, not the minimum: 0 becomes 60, 3 becomes 5 and 2000 becomes 1440.
int64_t sanitizeAutoSyncInterval(int64_t minutes) {
  if (minutes <= 0) return 60;
  if (minutes < 5) return 5;
  if (minutes > 1440) return 1440;
  return minutes;
}

int64_t clampClientPageSize(int64_t size) {
  // Zero is not a usable page size, so it selects the default just as a negative one does.
  if (size <= 0) return kDefaultClientPageSize;
  return std::min(size, kMaxClientPageSize);
}

int64_t clampInstallSuccessDismissSeconds(int64_t seconds) {
  // Zero is kept as a real value here, unlike in clampClientPageSize; only negative numbers select
  // the default.
  if (seconds < 0) return kDefaultInstallSuccessDismissSeconds;
  return std::min(seconds, kMaxInstallSuccessDismissSeconds);
}

std::optional<int64_t> parseIntSetting(std::string_view stored) {
  // Text that is not a number gives an empty optional, which leaves the choice of fallback to the
  // caller.
  return base::ParseInt64(base::TrimSpace(stored));
}

clientSchedule effectiveClientSchedule(bool auto_sync, int64_t sync_minutes, bool auto_update,
                                       int64_t update_minutes) {
  clientSchedule s{auto_sync, sanitizeAutoSyncInterval(sync_minutes), auto_update,
                   sanitizeAutoSyncInterval(update_minutes)};
  // Automatic updating implies syncing at least as often. With sync off at 60 minutes and update
  // on at 15, the result is sync on at 15; with sync at 10 and update at 30, sync stays at 10.
  // Both intervals are already limited at this point, so the minimum is too. The update interval
  // itself is not changed, and with updating off the two halves stay independent.
  if (s.AutoUpdateEnabled) {
    s.AutoSyncEnabled = true;
    s.AutoSyncIntervalMinutes = std::min(s.AutoSyncIntervalMinutes, s.AutoUpdateIntervalMinutes);
  }
  return s;
}

std::string defaultClientCommentDisplayName(const http::Request& r) {
  // Lowercasing lets "zh-CN" and "ZH-cn" match alike. The header is searched as plain text, so
  // "en,zh-CN;q=0.8" also selects the Chinese name; order and weights play no part.
  std::string h = base::ToLowerASCII(r.headers.Get("Accept-Language"));
  if ((h.size() >= 2 && h.starts_with("zh")) || base::Contains(h, "zh-") ||
      base::Contains(h, "zh_")) {
    return "Pindle用户";
  }
  return "Pindle user";
}

ClientSettingsDTO clientSettingsDTO(std::string title, std::string name, int64_t page_size,
                                    int64_t seconds, const ent::ClientSyncSetting* schedule) {
  ClientSettingsDTO d;
  d.ClientTitle = std::move(title);
  d.CommentDisplayName = std::move(name);
  d.DefaultPageSize = clampClientPageSize(page_size);
  d.InstallSuccessDismissSeconds = clampInstallSuccessDismissSeconds(seconds);
  // Without a schedule row, the sync and update fields keep the initial values of the struct.
  if (!schedule) return d;
  // The rules are applied on reading as well as on storing, so a row that breaks them is still
  // shown in its effective form. SyncOnStartup is outside these rules and is copied as stored.
  clientSchedule s =
      effectiveClientSchedule(schedule->AutoSyncEnabled, schedule->AutoSyncIntervalMinutes,
                              schedule->AutoUpdateEnabled, schedule->AutoUpdateIntervalMinutes);
  d.AutoSyncEnabled = s.AutoSyncEnabled;
  d.AutoSyncIntervalMinutes = s.AutoSyncIntervalMinutes;
  d.SyncOnStartup = schedule->SyncOnStartup;
  d.LastAutoSyncAt = schedule->LastAutoSyncAt;
  d.LastAutoSyncStatus = schedule->LastAutoSyncStatus.value_or("");
  d.LastAutoSyncError = schedule->LastAutoSyncError.value_or("");
  d.AutoUpdateEnabled = s.AutoUpdateEnabled;
  d.AutoUpdateIntervalMinutes = s.AutoUpdateIntervalMinutes;
  d.LastAutoUpdateAt = schedule->LastAutoUpdateAt;
  d.LastAutoUpdateStatus = schedule->LastAutoUpdateStatus.value_or("");
  d.LastAutoUpdateError = schedule->LastAutoUpdateError.value_or("");
  return d;
}

// ---- store ----

namespace {

base::Result<std::optional<ent::ClientSetting>> LoadSettingRow(const base::Context& ctx,
                                                               const ent::EntityClients& db,
                                                               std::string_view user,
                                                               std::string_view key) {
  auto row = db.ClientSetting()
                 .Query()
                 .Where(ent::clientsetting::UserIDEQ(std::string(user)),
                        ent::clientsetting::KeyEQ(std::string(key)))
                 .Only(ctx);
  // Three outcomes are kept apart: a row, an empty optional when none exists, and an error for
  // anything else. storeClientSetting relies on this to choose between creating and updating.
  if (row) return std::optional<ent::ClientSetting>(std::move(*row));
  if (ent::IsNotFound(row.error())) return std::optional<ent::ClientSetting>();
  return base::Fail(row.error());
}

}  // namespace

base::Result<std::optional<std::string>> loadClientSetting(const base::Context& ctx,
                                                           const ent::EntityClients& db,
                                                           std::string_view user,
                                                           std::string_view key) {
  auto row = LoadSettingRow(ctx, db, user, key);
  if (!row) return base::Fail(row.error());
  // A missing row is success with an empty optional, so callers can tell it from a stored empty
  // value.
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*row)->Value));
}

base::Status storeClientSetting(const base::Context& ctx, const ent::EntityClients& db,
                                std::string_view user, std::string_view key,
                                std::string_view value) {
  // A failed look-up is returned as it is: creating a row then would only hide the cause
  // behind a constraint error.
  auto row = LoadSettingRow(ctx, db, user, key);
  if (!row) return base::Fail(row.error());
  if (!*row) {
    return db.ClientSetting()
        .Create()
        .SetUserID(std::string(user))
        .SetKey(std::string(key))
        .SetValue(std::string(value))
        .Exec(ctx);
  }
  // Only the value changes; the user and key that identify the row stay as they are.
  return db.ClientSetting().UpdateOneID((*row)->ID).SetValue(std::string(value)).Exec(ctx);
}

base::Result<int64_t> loadInstallSuccessDismissSeconds(const base::Context& ctx,
                                                       const ent::EntityClients& db,
                                                       std::string_view user) {
  auto stored = loadClientSetting(ctx, db, user, kSettingInstallSuccessDismissSeconds);
  if (!stored) return base::Fail(stored.error());
  auto seconds = parseIntSetting(stored->value_or(""));
  // The default stands in for text that does not parse, and the clamp then handles numbers out of
  // range: a stored "-5" also ends up as the default, while "0" stays 0.
  return clampInstallSuccessDismissSeconds(seconds.value_or(kDefaultInstallSuccessDismissSeconds));
}

base::Result<std::optional<ent::ClientSyncSetting>> loadClientSyncSetting(
    const base::Context& ctx, const ent::EntityClients& db, std::string_view user) {
  auto row = db.ClientSyncSetting()
                 .Query()
                 .Where(ent::clientsyncsetting::UserIDEQ(std::string(user)))
                 .Only(ctx);
  if (row) return std::optional<ent::ClientSyncSetting>(std::move(*row));
  // No row is a normal state, since storeClientSyncSetting creates one at the first save.
  if (ent::IsNotFound(row.error())) return std::optional<ent::ClientSyncSetting>();
  return base::Fail(row.error());
}

base::Result<ent::ClientSyncSetting> storeClientSyncSetting(const base::Context& ctx,
                                                            const ent::EntityClients& db,
                                                            std::string_view user,
                                                            const ClientSettingsUpdateDTO& in) {
  // The effective schedule is stored, not the raw request, so a row written here with updating on
  // also has syncing on, with an interval no longer than the update interval.
  clientSchedule s = effectiveClientSchedule(in.AutoSyncEnabled, in.AutoSyncIntervalMinutes,
                                             in.AutoUpdateEnabled, in.AutoUpdateIntervalMinutes);
  auto row = loadClientSyncSetting(ctx, db, user);
  if (!row) return base::Fail(row.error());
  if (!*row) {
    // Creating and updating set the same five schedule fields; a new field has to be added to both
    // branches. The last-run columns are set in neither, so saving settings keeps the recorded
    // results.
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
  return db.ClientSyncSetting()
      .UpdateOneID((*row)->ID)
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
  // The reads run one after another, and the first failure ends the load, so a partly filled
  // document is not returned.
  auto title = loadClientSetting(ctx, db, user, kSettingClientTitle);
  if (!title) return base::Fail(title.error());
  auto name = loadClientSetting(ctx, db, user, kSettingCommentDisplayName);
  if (!name) return base::Fail(name.error());
  auto page = loadClientSetting(ctx, db, user, kSettingDefaultPageSize);
  if (!page) return base::Fail(page.error());
  auto seconds = loadInstallSuccessDismissSeconds(ctx, db, user);
  if (!seconds) return base::Fail(seconds.error());
  auto schedule = loadClientSyncSetting(ctx, db, user);
  if (!schedule) return base::Fail(schedule.error());
  // Missing or unparsable text becomes the default before clamping; clientSettingsDTO then applies
  // its own page size limit to the result.
  int64_t page_size = pagination::ClampPageSize(
      parseIntSetting(page->value_or("")).value_or(kDefaultClientPageSize), kDefaultClientPageSize,
      kMaxClientPageSize);
  // The pointer refers to the local schedule, which outlives the call; the document copies what it
  // needs from it. Null stands for "no row".
  return clientSettingsDTO(base::Trim(title->value_or("")), base::Trim(name->value_or("")),
                           page_size, *seconds, schedule->has_value() ? &**schedule : nullptr);
}

// ---- the service's readers ----

std::string Server::clientSetting(const base::Context& ctx, std::string_view user,
                                  std::string_view key) {
  auto v = loadClientSetting(ctx, db(), user, key);
  // A read error and a missing row both come back as an empty string. Code that must tell them
  // apart has to call loadClientSetting.
  return v ? v->value_or("") : "";
}

int64_t Server::clientDefaultPageSize(const base::Context& ctx, std::string_view user,
                                      int64_t fallback, int64_t max) {
  // Since clientSetting hides read errors, a database failure also leads to the caller's fallback
  // here.
  auto size = parseIntSetting(clientSetting(ctx, user, kSettingDefaultPageSize));
  return pagination::ClampPageSize(size.value_or(fallback), fallback, max);
}

int64_t Server::clientInstallSuccessDismissSeconds(const base::Context& ctx,
                                                   std::string_view user) {
  // An error from the load is replaced by the default, so this reader cannot fail towards its
  // caller.
  return loadInstallSuccessDismissSeconds(ctx, db(), user)
      .value_or(kDefaultInstallSuccessDismissSeconds);
}

std::string Server::clientCommentDisplayName(const http::Request& r) {
  // Trimming comes before the test, so a name of blanks counts as unset and the name chosen from
  // the request's language is used instead.
  std::string name = base::Trim(clientSetting(r.ctx, currentUserID(r), kSettingCommentDisplayName));
  if (!name.empty()) return name;
  return defaultClientCommentDisplayName(r);
}

base::Result<std::optional<ent::ClientSyncSetting>> Server::clientSyncSetting(
    const base::Context& ctx, std::string_view user) {
  // Errors pass through unchanged here and in the two methods below, unlike in the readers above
  // that fall back to a default.
  return loadClientSyncSetting(ctx, db(), user);
}

base::Result<ent::ClientSyncSetting> Server::setClientSyncSetting(
    const base::Context& ctx, std::string_view user, const ClientSettingsUpdateDTO& in) {
  return storeClientSyncSetting(ctx, db(), user, in);
}

base::Result<ClientSettingsDTO> Server::clientSettings(const base::Context& ctx,
                                                       std::string_view user) {
  return loadClientSettings(ctx, db(), user);
}

}  // namespace clientserver
