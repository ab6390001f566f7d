// Per-user settings: the settings document and update body of the settings API, and the rules
// that clean, clamp and default the values (settings_store.hpp reads and writes them).
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/time.hpp"
#include "http/request.hpp"
#include "jsonx/object_reader.hpp"

namespace ent {
struct ClientSyncSetting;
}

namespace clientserver {

inline constexpr std::string_view kSettingClientTitle = "client_title";
inline constexpr std::string_view kSettingCommentDisplayName = "comment_display_name";
inline constexpr std::string_view kSettingDefaultPageSize = "default_page_size";
inline constexpr std::string_view kSettingInstallSuccessDismissSeconds =
    "install_success_dismiss_seconds";

inline constexpr size_t kMaxClientTitleRunes = 80;
inline constexpr size_t kMaxCommentDisplayNameRunes = 40;
inline constexpr int64_t kDefaultClientPageSize = 24;
inline constexpr int64_t kMaxClientPageSize = 100;
inline constexpr int64_t kDefaultInstallSuccessDismissSeconds = 3;
inline constexpr int64_t kMaxInstallSuccessDismissSeconds = 60;
inline constexpr int64_t kDefaultAutoIntervalMinutes = 60;

// The settings document of the settings API.
struct ClientSettingsDTO {
  std::string ClientTitle;
  std::string CommentDisplayName;
  // The name the relays send when CommentDisplayName is empty, by the request's languages.
  std::string DefaultCommentDisplayName;
  int64_t DefaultPageSize = kDefaultClientPageSize;
  bool AutoSyncEnabled = false;
  int64_t AutoSyncIntervalMinutes = kDefaultAutoIntervalMinutes;
  bool SyncOnStartup = false;
  int64_t InstallSuccessDismissSeconds = kDefaultInstallSuccessDismissSeconds;
  std::optional<base::Time> LastAutoSyncAt;
  std::string LastAutoSyncStatus;
  std::string LastAutoSyncError;
  bool AutoUpdateEnabled = false;
  int64_t AutoUpdateIntervalMinutes = kDefaultAutoIntervalMinutes;
  std::optional<base::Time> LastAutoUpdateAt;
  std::string LastAutoUpdateStatus;
  std::string LastAutoUpdateError;

  // Keys in field order; the default display name and the six last-run members left out when
  // empty.
  boost::json::object ToJSON() const;
};

// The body of a settings update: the whole document (a missing member counts as its empty
// value), except the dismiss seconds, which keep the stored value when absent or null.
struct ClientSettingsUpdateDTO {
  std::string ClientTitle;
  std::string CommentDisplayName;
  int64_t DefaultPageSize = 0;
  bool AutoSyncEnabled = false;
  int64_t AutoSyncIntervalMinutes = 0;
  bool SyncOnStartup = false;
  jsonx::Nullable<int64_t> InstallSuccessDismissSeconds;
  bool AutoUpdateEnabled = false;
  int64_t AutoUpdateIntervalMinutes = 0;

  // Reads the nine members strictly (exact JSON types, unknown members refused).
  static base::Status Read(const boost::json::value& v, ClientSettingsUpdateDTO& out);
};

// ---- rules ----

// Words joined by single blanks (white space at both ends dropped), then cut to `max` code
// points; "" when max is 0 or less.
std::string sanitizeClientSetting(std::string_view text, int64_t max);
// Minutes: 0 or less gives 60, 1 to 4 give 5, more than 1440 gives 1440.
int64_t sanitizeAutoSyncInterval(int64_t minutes);
// A page size to store: 0 or less gives 24, more than 100 gives 100.
int64_t clampClientPageSize(int64_t size);
// Dismiss rule: below 0 gives 3, above 60 gives 60.
int64_t clampInstallSuccessDismissSeconds(int64_t seconds);
// A stored integer setting (trimmed decimal with optional sign); none when unreadable.
std::optional<int64_t> parseIntSetting(std::string_view stored);

// The schedule as it takes effect: both intervals through the interval rule; with automatic
// updates on, automatic sync counts as on and its interval is at most the update interval.
struct clientSchedule {
  bool AutoSyncEnabled = false;
  int64_t AutoSyncIntervalMinutes = kDefaultAutoIntervalMinutes;
  bool AutoUpdateEnabled = false;
  int64_t AutoUpdateIntervalMinutes = kDefaultAutoIntervalMinutes;
};
clientSchedule effectiveClientSchedule(bool auto_sync, int64_t sync_minutes, bool auto_update,
                                       int64_t update_minutes);

// "Pindle用户" when the first "Accept-Language" value (lower-cased) begins with "zh" or holds
// "zh-" or "zh_", else "Pindle user".
std::string defaultClientCommentDisplayName(const http::Request& r);

// The document from these values (page size and seconds clamped again) and the schedule row,
// if any, shown with the schedule rules applied.
ClientSettingsDTO clientSettingsDTO(std::string title, std::string name, int64_t page_size,
                                    int64_t seconds, const ent::ClientSyncSetting* schedule);

}  // namespace clientserver
