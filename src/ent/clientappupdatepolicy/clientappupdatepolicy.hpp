// ClientAppUpdatePolicy: One row per user and package with the user's automatic-update switch.
#pragma once

#include "ent/define.hpp"
#include "ent/entity_client.hpp"

// This list is the single source for the record members, the module and the field specs, so a
// field is added or changed here. The builders address fields by index.
#define ENT_CLIENTAPPUPDATEPOLICY_FIELDS(F)                                     \
  F(UserID, user_id, String, Required, NoDefault, NotEmpty)                     \
  F(PackageID, package_id, String, Required, NoDefault, NotEmpty)               \
  F(AutoUpdateEnabled, auto_update_enabled, Bool, Required, Bool(true), NoRule) \
  F(CreatedAt, created_at, Time, Required, Now, NoRule)                         \
  F(UpdatedAt, updated_at, Time, Required, NowUpdate, NoRule)

namespace ent {

// Declared early because the Entity alias below names it before ENT_ENTITY.
struct ClientAppUpdatePolicyEntity;

struct ClientAppUpdatePolicy {
  // Kept out of the field list: the id is read from column 0, ahead of the listed fields.
  int64_t ID = 0;
  ENT_RECORD_MEMBERS(ENT_CLIENTAPPUPDATEPOLICY_FIELDS)
};

namespace clientappupdatepolicy {
using Entity = ClientAppUpdatePolicyEntity;
inline constexpr std::string_view Label = "client_app_update_policy";
inline constexpr std::string_view Table = "client_app_update_policies";
ENT_MODULE(ENT_CLIENTAPPUPDATEPOLICY_FIELDS)
}  // namespace clientappupdatepolicy

ENT_ENTITY(ClientAppUpdatePolicy, clientappupdatepolicy::CreateSetters,
           clientappupdatepolicy::UpdateSetters, NoEdges);

}  // namespace ent
