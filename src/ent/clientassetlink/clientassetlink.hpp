// ClientAssetLink: Links a stored image to the row that uses it (owner type, owner id, role).
#pragma once

#include "ent/define.hpp"
#include "ent/entity_client.hpp"

// The record's members and the column descriptions both come from this list, so a field added here
// reaches both. owner_id means something only together with owner_type, since owners can be rows
// of different tables; it may be 0, while asset_id must be above 0.
#define ENT_CLIENTASSETLINK_FIELDS(F)                             \
  F(AssetID, asset_id, Int, Required, NoDefault, Positive)        \
  F(OwnerType, owner_type, String, Required, NoDefault, NotEmpty) \
  F(OwnerID, owner_id, Int, Required, NoDefault, NonNegative)     \
  F(Role, role, String, Required, NoDefault, NotEmpty)            \
  F(SortOrder, sort_order, Int, Required, Int(0), NoRule)         \
  F(CreatedAt, created_at, Time, Required, Now, NoRule)           \
  F(UpdatedAt, updated_at, Time, Required, NowUpdate, NoRule)

namespace ent {

struct ClientAssetLinkEntity;

struct ClientAssetLink {
  int64_t ID = 0;
  ENT_RECORD_MEMBERS(ENT_CLIENTASSETLINK_FIELDS)
};

namespace clientassetlink {
using Entity = ClientAssetLinkEntity;
inline constexpr std::string_view Label = "client_asset_link";
// Also spelled out in clientasset::Unlinked and clientsourceapp::LacksAssetLink, so a new name
// must go there too.
inline constexpr std::string_view Table = "client_asset_links";
ENT_MODULE(ENT_CLIENTASSETLINK_FIELDS)
}  // namespace clientassetlink

ENT_ENTITY(ClientAssetLink, clientassetlink::CreateSetters, clientassetlink::UpdateSetters,
           NoEdges);

}  // namespace ent
