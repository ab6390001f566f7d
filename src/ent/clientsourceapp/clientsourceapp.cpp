#include "ent/clientsourceapp/clientsourceapp.hpp"

namespace ent {
ENT_MODULE_DEFINITIONS(clientsourceapp, ENT_CLIENTSOURCEAPP_FIELDS)

std::string clientsourceapp::LocalIconURLCondition() {
  // A comparison of the first characters, exact and case-sensitive, unlike LIKE.
  return "substr(`icon_url`, 1, " + std::to_string(LocalIconURLPrefix.size()) + ") = '" +
         std::string(LocalIconURLPrefix) + "'";
}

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
                                     // image by its local URL; remote icon URLs, which can be
                                     // long and which nothing looks up, stay out of it.
                                     {{"icon_url"},
                                      false,
                                      "clientsourceapp_local_icon_url",
                                      clientsourceapp::LocalIconURLCondition()},
                                 },
                                 {{"client_source_apps_client_sources_apps",
                                   {"source_id"},
                                   "client_sources",
                                   {"id"},
                                   "NO ACTION",
                                   ""}},
                                 "source",
                                 // The index of every icon URL, local or remote, that the
                                 // partial one above replaces.
                                 {"clientsourceapp_icon_url"});
  return desc;
}

}  // namespace ent
