// ClientAsset: One stored image, kept once per content (sha256 of data).
#pragma once

#include <string>
#include <vector>

#include "ent/clientsourceapp/clientsourceapp.hpp"
#include "ent/define.hpp"
#include "ent/entity_client.hpp"

#define ENT_CLIENTASSET_FIELDS(F)                                 \
  F(Sha256, sha256, String, Required, NoDefault, NotEmpty)        \
  F(MediaType, media_type, String, Required, NoDefault, NotEmpty) \
  F(Size, size, Int64, Required, NoDefault, NonNegative)          \
  F(Data, data, Bytes, Required, NoDefault, NotEmpty)             \
  F(CreatedAt, created_at, Time, Required, Now, NoRule)           \
  F(UpdatedAt, updated_at, Time, Required, NowUpdate, NoRule)

namespace ent {

struct ClientAssetEntity;

struct ClientAsset {
  int64_t ID = 0;
  ENT_RECORD_MEMBERS(ENT_CLIENTASSET_FIELDS)
};

namespace clientasset {
using Entity = ClientAssetEntity;
inline constexpr std::string_view Label = "client_asset";
inline constexpr std::string_view Table = "client_assets";
ENT_MODULE(ENT_CLIENTASSET_FIELDS)

// Images that no link names, of any owner; tested in the same statement, so that a delete with
// it never removes an image that a link names at that moment.
inline ::ent::Pred<Entity> Unlinked() {
  return {[](::ent::SqlWriter& w) {
    w.Raw("NOT ");
    ::ent::sql::HasChildWith(w, "client_asset_links", "asset_id", {});
  }};
}

// The beginning and the end of one spelling of an image's URL, the image's id between them.
struct URLSpelling {
  std::string before, after;
};

// Images that no cached app shows in one of these spellings of their URL: no row of
// client_source_apps has an icon URL that is one of them with the image's id. Asked per image, as
// a few look-ups in the apps' index of local icon URLs, and in the same statement, so that a
// delete with it never removes an image that a row shows at that moment, linked or not; what it
// costs follows the images asked about, not the apps cached. That index holds only the URLs that
// begin with clientsourceapp::LocalIconURLPrefix, so the look-up states that condition; a spelling
// that begins otherwise is asked of every row.
inline ::ent::Pred<Entity> UnshownByApps(std::vector<URLSpelling> spellings) {
  bool local = true;
  for (const URLSpelling& s : spellings) {
    local = local && s.before.starts_with(clientsourceapp::LocalIconURLPrefix);
  }
  return {[spellings = std::move(spellings), local](::ent::SqlWriter& w) {
    w.Raw("NOT EXISTS (SELECT 1 FROM ").Ident("client_source_apps").Raw(" WHERE ");
    w.Ident("icon_url").Raw(" IN (");
    for (size_t i = 0; i < spellings.size(); ++i) {
      if (i) w.Raw(", ");
      w.Arg(spellings[i].before).Raw(" || ").Column("id");
      if (!spellings[i].after.empty()) w.Raw(" || ").Arg(spellings[i].after);
    }
    w.Raw(")");
    if (local) w.Raw(" AND ").Raw(clientsourceapp::LocalIconURLCondition());
    w.Raw(")");
  }};
}
}  // namespace clientasset

ENT_ENTITY(ClientAsset, clientasset::CreateSetters, clientasset::UpdateSetters, NoEdges);

}  // namespace ent
