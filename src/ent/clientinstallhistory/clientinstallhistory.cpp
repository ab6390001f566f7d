/*
 * Describes the install history table once and checks result values against that same description,
 * so the check and the column share one list of values.
 */
#include "ent/clientinstallhistory/clientinstallhistory.hpp"

namespace ent {
ENT_MODULE_DEFINITIONS(clientinstallhistory, ENT_CLIENTINSTALLHISTORY_FIELDS)

namespace clientinstallhistory {
base::Status ResultValidator(std::string_view v) {
  return ValidateEnum(Entity::Desc(), FieldResult, v);
}
}  // namespace clientinstallhistory

const EntityDesc<ClientInstallHistory>& ClientInstallHistoryEntity::Desc() {
  using Record = ClientInstallHistory;
  using namespace clientinstallhistory;
  // The using directive above lets the field list name kResultValues without its namespace. Each
  // index ends in created_at, so the rows of one user, package or source can be read in time
  // order.
  static const EntityDesc<ClientInstallHistory> desc = BuildDesc<ClientInstallHistory>(
      "ClientInstallHistory", ENT_FIELD_SPECS(ENT_CLIENTINSTALLHISTORY_FIELDS),
      {
          {{"user_id", "created_at"}, false, ""},
          {{"package_id", "created_at"}, false, ""},
          {{"source_id", "created_at"}, false, ""},
      });
  return desc;
}

}  // namespace ent
