// ClientSyncSetting: One row per user with the automatic sync and update schedule and the outcome
// of the last automatic runs.
#pragma once

#include "ent/define.hpp"
#include "ent/entity_client.hpp"

// Sync and update have parallel sets of columns, a switch, an interval and the last run's time,
// status and error, so a change to one schedule leaves the other alone. Both switches start off
// with an interval of 60 minutes, and the interval is kept apart from its switch, so turning a
// schedule off need not lose it. The list sets no bounds on the intervals. The last-run columns
// are optional, so a row can exist before its first automatic run.
#define ENT_CLIENTSYNCSETTING_FIELDS(F)                                                      \
  F(UserID, user_id, String, Required, NoDefault, NotEmpty)                                  \
  F(AutoSyncEnabled, auto_sync_enabled, Bool, Required, Bool(false), NoRule)                 \
  F(AutoSyncIntervalMinutes, auto_sync_interval_minutes, Int, Required, Int(60), NoRule)     \
  F(SyncOnStartup, sync_on_startup, Bool, Required, Bool(false), NoRule)                     \
  F(LastAutoSyncAt, last_auto_sync_at, Time, Optional, NoDefault, NoRule)                    \
  F(LastAutoSyncStatus, last_auto_sync_status, Enum, Optional, NoDefault,                    \
    EnumOf(kLastAutoSyncStatusValues))                                                       \
  F(LastAutoSyncError, last_auto_sync_error, Text, Optional, NoDefault, NoRule)              \
  F(AutoUpdateEnabled, auto_update_enabled, Bool, Required, Bool(false), NoRule)             \
  F(AutoUpdateIntervalMinutes, auto_update_interval_minutes, Int, Required, Int(60), NoRule) \
  F(LastAutoUpdateAt, last_auto_update_at, Time, Optional, NoDefault, NoRule)                \
  F(LastAutoUpdateStatus, last_auto_update_status, Enum, Optional, NoDefault,                \
    EnumOf(kLastAutoUpdateStatusValues))                                                     \
  F(LastAutoUpdateError, last_auto_update_error, Text, Optional, NoDefault, NoRule)          \
  F(CreatedAt, created_at, Time, Required, Now, NoRule)                                      \
  F(UpdatedAt, updated_at, Time, Required, NowUpdate, NoRule)

namespace ent {

struct ClientSyncSettingEntity;

// The members come from the field list; only ID is written by hand, and it is 0 until the record
// gets a row.
struct ClientSyncSetting {
  int64_t ID = 0;
  ENT_RECORD_MEMBERS(ENT_CLIENTSYNCSETTING_FIELDS)
};

namespace clientsyncsetting {
using Entity = ClientSyncSettingEntity;
inline constexpr std::string_view Label = "client_sync_setting";
inline constexpr std::string_view Table = "client_sync_settings";
using LastAutoSyncStatus = std::string;
// These are the texts stored in the column, so renaming one also affects rows already written.
inline constexpr std::string_view LastAutoSyncStatusSuccess = "success";
inline constexpr std::string_view LastAutoSyncStatusPartial = "partial";
inline constexpr std::string_view LastAutoSyncStatusFailed = "failed";
// LastAutoSyncStatusValidator accepts what this array holds. It spells the values out again, so it
// must be changed along with the constants above.
inline constexpr std::string_view kLastAutoSyncStatusValues[] = {"success", "partial", "failed"};
base::Status LastAutoSyncStatusValidator(std::string_view v);
using LastAutoUpdateStatus = std::string;
inline constexpr std::string_view LastAutoUpdateStatusSuccess = "success";
inline constexpr std::string_view LastAutoUpdateStatusPartial = "partial";
inline constexpr std::string_view LastAutoUpdateStatusFailed = "failed";
// Belongs to updates only: the sync list has no such value, so the two status types are not
// interchangeable although both are plain strings and the compiler won't object to a mix-up.
inline constexpr std::string_view LastAutoUpdateStatusSkipped = "skipped";
// Feeds the update column's check and is separate from the sync array; a status meant for both
// columns has to be added to each.
inline constexpr std::string_view kLastAutoUpdateStatusValues[] = {"success", "partial", "failed",
                                                                   "skipped"};
base::Status LastAutoUpdateStatusValidator(std::string_view v);
// Has to expand the same list as ENT_MODULE_DEFINITIONS in the .cpp, so that what is declared here
// is also defined.
ENT_MODULE(ENT_CLIENTSYNCSETTING_FIELDS)
}  // namespace clientsyncsetting

// NoEdges fits a row that refers to its user only by the text in user_id, with no related entity
// to load.
ENT_ENTITY(ClientSyncSetting, clientsyncsetting::CreateSetters, clientsyncsetting::UpdateSetters,
           NoEdges);

}  // namespace ent
