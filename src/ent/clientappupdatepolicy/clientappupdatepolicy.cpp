/*
 * Expands the field list into the module's definitions and describes the table once, on first use,
 * with a unique index over user and package together.
 */
#include "ent/clientappupdatepolicy/clientappupdatepolicy.hpp"

namespace ent {
ENT_MODULE_DEFINITIONS(clientappupdatepolicy, ENT_CLIENTAPPUPDATEPOLICY_FIELDS)

const EntityDesc<ClientAppUpdatePolicy>& ClientAppUpdatePolicyEntity::Desc() {
  using Record = ClientAppUpdatePolicy;
  using namespace clientappupdatepolicy;
  static const EntityDesc<ClientAppUpdatePolicy> desc = BuildDesc<ClientAppUpdatePolicy>(
      "ClientAppUpdatePolicy", ENT_FIELD_SPECS(ENT_CLIENTAPPUPDATEPOLICY_FIELDS),
      {
          {{"user_id", "package_id"}, true, ""},
      });
  return desc;
}

}  // namespace ent
