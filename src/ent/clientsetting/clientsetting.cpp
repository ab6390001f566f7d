#include "ent/clientsetting/clientsetting.hpp"

namespace ent {
namespace clientsetting {
using Record = ClientSetting;
const std::vector<std::string>& Columns() {
  return Entity::Desc().columns;
}
bool ValidColumn(std::string_view column) {
  return Entity::Desc().ValidColumn(column);
}
}  // namespace clientsetting

const EntityDesc<ClientSetting>& ClientSettingEntity::Desc() {
  using Record = ClientSetting;
  static const EntityDesc<ClientSetting> desc = BuildDesc<ClientSetting>(
      "ClientSetting", ENT_FIELD_SPECS(ENT_CLIENTSETTING_FIELDS), {{{"user_id", "key"}, true, ""}});
  return desc;
}

}  // namespace ent
