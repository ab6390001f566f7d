/*
 * Expands the asset field list into definitions and builds one shared table description on first
 * use, with a unique index on sha256.
 */
#include "ent/clientasset/clientasset.hpp"

namespace ent {
ENT_MODULE_DEFINITIONS(clientasset, ENT_CLIENTASSET_FIELDS)

const EntityDesc<ClientAsset>& ClientAssetEntity::Desc() {
  using Record = ClientAsset;
  using namespace clientasset;
  static const EntityDesc<ClientAsset> desc =
      BuildDesc<ClientAsset>("ClientAsset", ENT_FIELD_SPECS(ENT_CLIENTASSET_FIELDS),
                             {
                                 {{"sha256"}, true, ""},
                             });
  return desc;
}

}  // namespace ent
