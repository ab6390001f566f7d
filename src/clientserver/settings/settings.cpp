/*
 * Holds the settings document, its JSON form and the rules that bring raw values into range,
 * without touching the database. Request data enters through Read, and stored data enters through
 * clientSettingsDTO, which applies the limits and the schedule rules before ToJSON writes the
 * result. The rule functions keep no state and depend only on their arguments.
 */
#include "clientserver/settings/settings.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "ent/clientsyncsetting/clientsyncsetting.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

// ---- documents ----

boost::json::object ClientSettingsDTO::ToJSON() const {
  auto put_time = [](boost::json::object& o, std::string_view key,
                     const std::optional<base::Time>& t) {
    // An unset time produces no key at all, so readers of the JSON must accept its absence.
    if (t) o[key] = base::FormatRFC3339Nano(*t);
  };
  boost::json::object o;
  o["clientTitle"] = ClientTitle;
  o["commentDisplayName"] = CommentDisplayName;
  // Left out while empty; clientSettingsDTO does not fill this field.
  jsonx::PutIfNotEmpty(o, "defaultCommentDisplayName", DefaultCommentDisplayName);
  o["defaultPageSize"] = DefaultPageSize;
  o["autoSyncEnabled"] = AutoSyncEnabled;
  o["autoSyncIntervalMinutes"] = AutoSyncIntervalMinutes;
  o["syncOnStartup"] = SyncOnStartup;
  o["installSuccessDismissSeconds"] = InstallSuccessDismissSeconds;
  put_time(o, "lastAutoSyncAt", LastAutoSyncAt);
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
  // Read applies no limits of its own; the sanitize and clamp functions below do that. Finish
  // gives the result for the whole chain and must come last.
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
  std::string words = base::CollapseSpace(text);
  // Returning here keeps a negative max from turning into a very large unsigned number in the
  // comparison below.
  if (max <= 0) return "";
  if (base::RuneCount(words) > static_cast<size_t>(max)) {
    return base::TruncateRunes(words, static_cast<size_t>(max));
  }
  return words;
}

int64_t sanitizeAutoSyncInterval(int64_t minutes) {
  // An unset interval gets 60, while a positive one that is too small is raised to 5, so 0 yields
  // a longer interval than 1 does.
  if (minutes <= 0) return 60;
  if (minutes < 5) return 5;
  if (minutes > 1440) return 1440;
  return minutes;
}

int64_t clampClientPageSize(int64_t size) {
  // Zero and below select the default; larger sizes are cut to the maximum.
  if (size <= 0) return kDefaultClientPageSize;
  return std::min(size, kMaxClientPageSize);
}

int64_t clampInstallSuccessDismissSeconds(int64_t seconds) {
  // The test is for below zero only, so 0 passes through as a valid setting.
  if (seconds < 0) return kDefaultInstallSuccessDismissSeconds;
  return std::min(seconds, kMaxInstallSuccessDismissSeconds);
}

std::optional<int64_t> parseIntSetting(std::string_view stored) {
  // Surrounding blanks are removed before parsing; failure is an empty optional, not a zero that
  // could pass for a stored value.
  return base::ParseInt64(base::TrimSpace(stored));
}

clientSchedule effectiveClientSchedule(bool auto_sync, int64_t sync_minutes, bool auto_update,
                                       int64_t update_minutes) {
  clientSchedule s{auto_sync, sanitizeAutoSyncInterval(sync_minutes), auto_update,
                   sanitizeAutoSyncInterval(update_minutes)};
  // This runs after both intervals have been sanitized. With sync at 0 and update at 3, they
  // become 60 and 5, and sync then drops to 5. An update interval longer than the sync interval
  // changes only the on/off flag.
  if (s.AutoUpdateEnabled) {
    s.AutoSyncEnabled = true;
    s.AutoSyncIntervalMinutes = std::min(s.AutoSyncIntervalMinutes, s.AutoUpdateIntervalMinutes);
  }
  return s;
}

std::string defaultClientCommentDisplayName(const http::Request& r) {
  std::string h = base::ToLowerASCII(r.headers.Get("Accept-Language"));
  // A leading "zh" covers the bare language code; the two searches find a regional form such as
  // "zh-tw" or "zh_tw" later in the list.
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
  // Numbers are clamped here even if the caller has done so already, so the document does not
  // depend on it. Title and name are taken as given.
  d.DefaultPageSize = clampClientPageSize(page_size);
  d.InstallSuccessDismissSeconds = clampInstallSuccessDismissSeconds(seconds);
  if (!schedule) return d;
  // The flags and intervals below come from this computed schedule, not straight from the row: a
  // row with updating on and syncing off is shown with both on.
  clientSchedule s =
      effectiveClientSchedule(schedule->AutoSyncEnabled, schedule->AutoSyncIntervalMinutes,
                              schedule->AutoUpdateEnabled, schedule->AutoUpdateIntervalMinutes);
  d.AutoSyncEnabled = s.AutoSyncEnabled;
  d.AutoSyncIntervalMinutes = s.AutoSyncIntervalMinutes;
  d.SyncOnStartup = schedule->SyncOnStartup;
  d.LastAutoSyncAt = schedule->LastAutoSyncAt;
  // An unset column becomes an empty string, which ToJSON then omits.
  d.LastAutoSyncStatus = schedule->LastAutoSyncStatus.value_or("");
  d.LastAutoSyncError = schedule->LastAutoSyncError.value_or("");
  d.AutoUpdateEnabled = s.AutoUpdateEnabled;
  d.AutoUpdateIntervalMinutes = s.AutoUpdateIntervalMinutes;
  d.LastAutoUpdateAt = schedule->LastAutoUpdateAt;
  d.LastAutoUpdateStatus = schedule->LastAutoUpdateStatus.value_or("");
  d.LastAutoUpdateError = schedule->LastAutoUpdateError.value_or("");
  return d;
}

}  // namespace clientserver
