#include "ent/clientsourceapp/clientsourceapp.hpp"

namespace ent {
ENT_MODULE_DEFINITIONS(clientsourceapp, ENT_CLIENTSOURCEAPP_FIELDS)

base::Result<const ClientSource*> ClientSourceAppEdges::SourceOrErr() const {
  if (Source) return Source.get();
  if (loadedTypes[0]) return base::Fail(NewNotFoundError(clientsource::Label));
  return base::Fail(NewNotLoadedError(clientsourceapp::EdgeSource));
}

const EntityDesc<ClientSourceApp>& ClientSourceAppEntity::Desc() {
  using Record = ClientSourceApp;
  static const EntityDesc<ClientSourceApp> desc =
      BuildDesc<ClientSourceApp>("ClientSourceApp", ENT_FIELD_SPECS(ENT_CLIENTSOURCEAPP_FIELDS),
                                 {
                                     {{"source_id", "package_id"}, true, ""},
                                     {{"source_id", "slug"}, false, ""},
                                     {{"package_id"}, false, ""},
                                     {{"source_id", "category_id"}, false, ""},
                                     {{"category"}, false, ""},
                                     {{"source_id", "updated_at"}, false, ""},
                                     // The image clean-up asks whether a cached app shows an
                                     // image by its local URL.
                                     {{"icon_url"}, false, ""},
                                 },
                                 {{"client_source_apps_client_sources_apps",
                                   {"source_id"},
                                   "client_sources",
                                   {"id"},
                                   "NO ACTION",
                                   ""}},
                                 "source");
  return desc;
}

}  // namespace ent
