/*
 * Describes the table of automatic sync and update schedules once, on first use, and checks the
 * two status columns against the value lists in that description.
 */
#include "ent/clientsyncsetting/clientsyncsetting.hpp"

namespace ent {
ENT_MODULE_DEFINITIONS(clientsyncsetting, ENT_CLIENTSYNCSETTING_FIELDS)

namespace clientsyncsetting {
base::Status LastAutoSyncStatusValidator(std::string_view v) {
  return ValidateEnum(Entity::Desc(), FieldLastAutoSyncStatus, v);
}
base::Status LastAutoUpdateStatusValidator(std::string_view v) {
  return ValidateEnum(Entity::Desc(), FieldLastAutoUpdateStatus, v);
}
}  // namespace clientsyncsetting

const EntityDesc<ClientSyncSetting>& ClientSyncSettingEntity::Desc() {
  using Record = ClientSyncSetting;
  using namespace clientsyncsetting;
  // user_id is unique, which holds each user to one row. The two paired indexes put the switch
  // before the time of the last run, so the enabled rows can be read oldest run first; SQLite
  // sorts NULL, no run recorded, ahead of them.
  static const EntityDesc<ClientSyncSetting> desc = BuildDesc<ClientSyncSetting>(
      "ClientSyncSetting", ENT_FIELD_SPECS(ENT_CLIENTSYNCSETTING_FIELDS),
      {
          {{"user_id"}, true, ""},
          {{"auto_sync_enabled", "last_auto_sync_at"}, false, ""},
          {{"auto_update_enabled", "last_auto_update_at"}, false, ""},
          {{"sync_on_startup"}, false, ""},
      });
  return desc;
}

}  // namespace ent
