/*
 * Builds the settings table's description once, on the first call; its unique index refuses a
 * second row for the same user and key.
 */
#include "ent/clientsetting/clientsetting.hpp"

namespace ent {
ENT_MODULE_DEFINITIONS(clientsetting, ENT_CLIENTSETTING_FIELDS)

const EntityDesc<ClientSetting>& ClientSettingEntity::Desc() {
  using Record = ClientSetting;
  static const EntityDesc<ClientSetting> desc = BuildDesc<ClientSetting>(
      "ClientSetting", ENT_FIELD_SPECS(ENT_CLIENTSETTING_FIELDS), {{{"user_id", "key"}, true, ""}});
  return desc;
}

}  // namespace ent
