// ClientSourceApp: one cached catalogue entry of a source; all rows of a source are replaced at
// each sync. Edge "source" (many to one, required) over source_id.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "ent/define.hpp"
#include "ent/entity_client.hpp"

#define ENT_CLIENTSOURCEAPP_FIELDS(F)                                               \
  F(SourceID, source_id, Int, EdgeRef, NoDefault, NoRule)                           \
  F(ExternalID, external_id, String, Required, Text(""), NoRule)                    \
  F(PackageID, package_id, String, Required, NoDefault, NotEmpty)                   \
  F(Name, name, String, Required, NoDefault, NotEmpty)                              \
  F(NameI18nJSON, name_i18n_json, Text, Required, Text("{}"), NoRule)               \
  F(Slug, slug, String, Required, NoDefault, NotEmpty)                              \
  F(Summary, summary, String, Required, Text(""), NoRule)                           \
  F(SummaryI18nJSON, summary_i18n_json, Text, Required, Text("{}"), NoRule)         \
  F(DescriptionI18nJSON, description_i18n_json, Text, Required, Text("{}"), NoRule) \
  F(Author, author, String, Required, Text(""), NoRule)                             \
  F(Homepage, homepage, String, Required, Text(""), NoRule)                         \
  F(License, license, String, Required, Text(""), NoRule)                           \
  F(MinOsVersion, min_os_version, String, Required, Text(""), NoRule)               \
  F(CategoryID, category_id, Int, Optional, NoDefault, NoRule)                      \
  F(Category, category, String, Required, Text(""), NoRule)                         \
  F(CategoryI18nJSON, category_i18n_json, Text, Required, Text("{}"), NoRule)       \
  F(IconURL, icon_url, String, Required, Text(""), NoRule)                          \
  F(IconOriginURL, icon_origin_url, String, Required, Text(""), NoRule)             \
  F(InstallProtected, install_protected, Bool, Required, Bool(false), NoRule)       \
  F(CommentsEnabled, comments_enabled, Bool, Required, Bool(true), NoRule)          \
  F(OutdatedMarks, outdated_marks, Int, Required, Int(0), NoRule)                   \
  F(ScreenshotsJSON, screenshots_json, Text, Required, Text(""), NoRule)            \
  F(LatestVersionJSON, latest_version_json, Text, Required, Text(""), NoRule)       \
  F(VersionsJSON, versions_json, Text, Required, Text(""), NoRule)                  \
  F(CreatedAt, created_at, Time, Required, Now, NoRule)                             \
  F(UpdatedAt, updated_at, Time, Required, NowUpdate, NoRule)

namespace ent {

struct ClientSource;
struct ClientSourceEntity;
struct ClientSourceAppEntity;

struct ClientSourceAppEdges {
  std::shared_ptr<ClientSource> Source;
  std::array<bool, 1> loadedTypes{};
  // The source when loaded; NotFoundError when loaded and missing; NotLoadedError otherwise.
  base::Result<const ClientSource*> SourceOrErr() const;
};

struct ClientSourceApp {
  int64_t ID = 0;
  ENT_RECORD_MEMBERS(ENT_CLIENTSOURCEAPP_FIELDS)
  ClientSourceAppEdges Edges;
};

namespace clientsourceapp {
using Entity = ClientSourceAppEntity;
inline constexpr std::string_view Label = "client_source_app";
inline constexpr std::string_view Table = "client_source_apps";
inline constexpr std::string_view EdgeSource = "source";
ENT_MODULE(ENT_CLIENTSOURCEAPP_FIELDS)

// Apps whose source matches all the given source predicates.
template <class... P>
::ent::Pred<Entity> HasSourceWith(P... preds) {
  std::vector<std::function<void(::ent::SqlWriter&)>> ps{std::move(preds.render)...};
  return {[ps = std::move(ps)](::ent::SqlWriter& w) {
    ::ent::sql::HasNeighborWith(w, "source_id", "client_sources", ps);
  }};
}
inline ::ent::Pred<Entity> HasSource() {
  return HasSourceWith();
}
// Apps that no image link of this owner type names as its owner.
inline ::ent::Pred<Entity> LacksAssetLink(std::string owner_type) {
  return {[owner_type = std::move(owner_type)](::ent::SqlWriter& w) {
    w.Raw("NOT ");
    ::ent::sql::HasChildWith(w, "client_asset_links", "owner_id",
                             {[owner_type](::ent::SqlWriter& c) {
                               ::ent::sql::Compare(c, "owner_type", "=", owner_type);
                             }});
  }};
}

// The beginning of the icon URL of an app that shows a stored image: the image route's path and
// its "/", as the service writes it.
inline constexpr std::string_view LocalIconURLPrefix = "/api/client/v1/assets/";
static_assert(LocalIconURLPrefix.find('\'') == std::string_view::npos);
// SQL over the row's own icon_url that holds for the rows whose icon URL begins with
// LocalIconURLPrefix: the condition of the partial index of local icon URLs, which only holds
// those rows. SQLite uses that index only for a statement that states this condition in these
// very words, so every such statement writes it with this function.
std::string LocalIconURLCondition();
}  // namespace clientsourceapp

template <class D>
struct ClientSourceAppQueryEdges {
  // Eager-loads each app's source with one extra statement.
  D& WithSource(std::function<void(Query<ClientSourceEntity>&)> opt = nullptr);
};

// The edge "source" and the field source_id are one value: setting the source sets the id.
template <class D>
struct ClientSourceAppCreateEdges : clientsourceapp::CreateSetters<D> {
  D& SetSource(const ClientSource& s) &;
  D&& SetSource(const ClientSource& s) && { return std::move(SetSource(s)); }
};

template <class D>
struct ClientSourceAppUpdateEdges : clientsourceapp::UpdateSetters<D> {
  D& SetSource(const ClientSource& s) &;
  D&& SetSource(const ClientSource& s) && { return std::move(SetSource(s)); }
  // Marks the required edge cleared: together with a source id the save is refused; alone the
  // update writes NULL, which the NOT NULL column refuses.
  D& ClearSource() & {
    static_cast<D&>(*this).mutation().edge_cleared = true;
    return static_cast<D&>(*this);
  }
  D&& ClearSource() && { return std::move(ClearSource()); }
};

ENT_ENTITY(ClientSourceApp, ClientSourceAppCreateEdges, ClientSourceAppUpdateEdges,
           ClientSourceAppQueryEdges);

}  // namespace ent

// The source side of the edge completes the pair (and defines the eager loaders).
#include "ent/clientsource/clientsource.hpp"
