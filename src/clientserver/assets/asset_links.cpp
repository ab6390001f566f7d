#include "clientserver/assets/asset_links.hpp"

#include <algorithm>
#include <set>

#include "assetdata/local_url.hpp"
#include "base/try.hpp"
#include "clientserver/assets/asset_cache.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {

namespace clientasset = ent::clientasset;
namespace clientassetlink = ent::clientassetlink;
namespace clientsourceapp = ent::clientsourceapp;

namespace {

// Ids above 0, each once, in the order of first appearance.
std::vector<int64_t> PositiveDistinct(const std::vector<int64_t>& ids) {
  std::vector<int64_t> out;
  std::set<int64_t> seen;
  for (int64_t id : ids) {
    if (id > 0 && seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// Links written per transaction when many are written at once: one commit for many rows, and
// the connection free for others between the batches.
constexpr size_t kLinksPerTransaction = 256;

base::Status LinkAsset(const ent::EntityClients& db, const base::Context& ctx,
                       std::string_view owner_type, int64_t owner_id, std::string_view role,
                       int64_t asset_id) {
  if (asset_id <= 0) return base::Ok();
  auto link = db.ClientAssetLink()
                  .Create()
                  .SetAssetID(asset_id)
                  .SetOwnerType(std::string(owner_type))
                  .SetOwnerID(owner_id)
                  .SetRole(std::string(role))
                  .Exec(ctx);
  // Linked already (a failed statement leaves an open transaction usable).
  if (!link && ent::IsConstraintError(link.error())) return base::Ok();
  return link;
}

}  // namespace

base::Status linkClientAsset(Server& s, const base::Context& ctx, std::string_view owner_type,
                             int64_t owner_id, std::string_view role, int64_t asset_id) {
  return LinkAsset(*s.db, ctx, owner_type, owner_id, role, asset_id);
}

base::Status linkClientSourceAppIconAssets(Server& s, const base::Context& ctx, int64_t source_id) {
  const std::string prefix = std::string(assetdata::kClientAssetPrefix) + "/";
  std::vector<ent::ClientSourceApp> rows = TRY(
      s.db->ClientSourceApp()
          .Query()
          .Where(clientsourceapp::SourceIDEQ(source_id), clientsourceapp::IconURLHasPrefix(prefix))
          .Select(clientsourceapp::FieldIconURL)
          .All(ctx));
  for (size_t from = 0; from < rows.size(); from += kLinksPerTransaction) {
    ent::Tx tx = TRY(s.db->Tx(ctx));
    for (size_t i = from; i < std::min(rows.size(), from + kLinksPerTransaction); ++i) {
      std::optional<int64_t> id =
          assetdata::AssetIDFromURL(assetdata::kClientAssetPrefix, rows[i].IconURL);
      if (!id) continue;
      TRY(LinkAsset(tx, ctx, kSourceAppOwnerType, rows[i].ID, kIconRole, *id));
    }
    TRY(tx.Commit());
  }
  return base::Ok();
}

base::Status deleteClientAssetLinksForOwnerIDs(Server& s, const base::Context& ctx,
                                               std::string_view owner_type,
                                               const std::vector<int64_t>& owner_ids) {
  std::vector<int64_t> assets = TRY(deleteClientAssetLinks(ctx, *s.db, owner_type, owner_ids));
  return cleanupClientAssetIDs(s, ctx, assets);
}

base::Result<std::vector<int64_t>> deleteClientAssetLinks(const base::Context& ctx,
                                                          const ent::EntityClients& db,
                                                          std::string_view owner_type,
                                                          const std::vector<int64_t>& owner_ids) {
  std::vector<int64_t> owners = PositiveDistinct(owner_ids);
  if (owners.empty()) return std::vector<int64_t>{};
  const auto of_type = clientassetlink::OwnerTypeEQ(std::string(owner_type));
  const auto of_owners = clientassetlink::OwnerIDIn(owners);
  std::vector<ent::ClientAssetLink> links =
      TRY(db.ClientAssetLink().Query().Where(of_type, of_owners).All(ctx));
  std::vector<int64_t> assets;
  assets.reserve(links.size());
  for (const ent::ClientAssetLink& l : links) assets.push_back(l.AssetID);
  TRY(db.ClientAssetLink().Delete().Where(of_type, of_owners).Exec(ctx));
  return assets;
}

base::Status cleanupClientAssetIDs(Server& s, const base::Context& ctx,
                                   const std::vector<int64_t>& asset_ids) {
  std::vector<int64_t> ids = PositiveDistinct(asset_ids);
  if (ids.empty()) return base::Ok();
  clientAssetCleanup held = TRY(lockClientAssetCleanup(s, ctx));
  auto deleted =
      s.db->ClientAsset().Delete().Where(clientasset::IDIn(ids), clientasset::Unlinked()).Exec(ctx);
  // Also after a failure: the statement may have deleted rows before it failed.
  s.assetCache->Drop(ids);
  if (!deleted) return base::Fail(deleted.error());
  return base::Ok();
}

}  // namespace clientserver
