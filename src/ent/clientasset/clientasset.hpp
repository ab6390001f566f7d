// ClientAsset: One stored image, kept once per content (sha256 of data).
#pragma once

#include <string>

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

// Images that no cached app shows: no row of client_source_apps has an icon URL that is the
// local URL prefix (with its "/") followed by the image's id, with only "/" around it. Tested in
// the same statement, so that a delete with it never removes an image that a row shows at that
// moment, linked or not. The rows are read once per statement, and only when a row of the
// statement gets this far.
inline ::ent::Pred<Entity> UnshownByApps(std::string url_prefix) {
  return {[url_prefix = std::move(url_prefix)](::ent::SqlWriter& w) {
    w.Column("id").Raw(" NOT IN (SELECT CAST(trim(substr(").Ident("icon_url");
    w.Raw(", length(").Arg(url_prefix).Raw(") + 1), '/') AS INTEGER) FROM ");
    w.Ident("client_source_apps").Raw(" WHERE substr(").Ident("icon_url");
    w.Raw(", 1, length(").Arg(url_prefix).Raw(")) = ").Arg(url_prefix).Raw(")");
  }};
}
}  // namespace clientasset

ENT_ENTITY(ClientAsset, clientasset::CreateSetters, clientasset::UpdateSetters, NoEdges);

}  // namespace ent
