/*
 * Holds the parts of the subscription entity that need no template: the table description, built
 * on first use, the enum checks that read it, and the edge accessor and error helper that go with
 * the loaders in the header.
 */
#include "ent/clientsource/clientsource.hpp"

namespace ent {
ENT_MODULE_DEFINITIONS(clientsource, ENT_CLIENTSOURCE_FIELDS)

namespace clientsource {
base::Status AdsPreferenceValidator(std::string_view v) {
  return ValidateEnum(Entity::Desc(), FieldAdsPreference, v);
}
base::Status LastErrorCodeValidator(std::string_view v) {
  return ValidateEnum(Entity::Desc(), FieldLastErrorCode, v);
}
}  // namespace clientsource

// Success hands out a pointer into this object, valid only while the record lives and stays where
// it is.
base::Result<const std::vector<ClientSourceApp>*> ClientSourceEdges::AppsOrErr() const {
  if (loadedTypes[0]) return &Apps;
  return base::Fail(NewNotLoadedError(clientsource::EdgeApps));
}

base::Error UnexpectedForeignKey(std::string_view text) {
  return base::Error(base::ErrorKind::Database, std::string(text));
}

const EntityDesc<ClientSource>& ClientSourceEntity::Desc() {
  using Record = ClientSource;
  using namespace clientsource;
  // The unique index stops one user from subscribing to the same url twice; two users may each
  // have it.
  static const EntityDesc<ClientSource> desc =
      BuildDesc<ClientSource>("ClientSource", ENT_FIELD_SPECS(ENT_CLIENTSOURCE_FIELDS),
                              {
                                  {{"user_id", "url"}, true, ""},
                                  {{"user_id", "updated_at"}, false, ""},
                              });
  return desc;
}

}  // namespace ent
