/*
 * Expands the link field list into the module's definitions and describes the table and its
 * indexes to the shared entity code through one object, built on the first call.
 */
#include "ent/clientassetlink/clientassetlink.hpp"

namespace ent {
ENT_MODULE_DEFINITIONS(clientassetlink, ENT_CLIENTASSETLINK_FIELDS)

const EntityDesc<ClientAssetLink>& ClientAssetLinkEntity::Desc() {
  using Record = ClientAssetLink;
  using namespace clientassetlink;
  // The last index is unique: for one owner type, owner 7 may hold images 3 and 4 in the same
  // role, but image 3 only once there.
  static const EntityDesc<ClientAssetLink> desc =
      BuildDesc<ClientAssetLink>("ClientAssetLink", ENT_FIELD_SPECS(ENT_CLIENTASSETLINK_FIELDS),
                                 {
                                     {{"asset_id"}, false, ""},
                                     {{"owner_type", "owner_id"}, false, ""},
                                     {{"owner_type", "owner_id", "role", "sort_order"}, false, ""},
                                     {{"owner_type", "owner_id", "role", "asset_id"}, true, ""},
                                 });
  return desc;
}

}  // namespace ent
