#include "clientserver/assets/asset_links.hpp"

#include <set>

#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {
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

}  // namespace

base::Status deleteClientAssetLinksForOwnerIDs(Server& s, const base::Context& ctx,
                                               std::string_view owner_type,
                                               const std::vector<int64_t>& owner_ids) {
  return deleteClientAssetLinksForOwnerIDs(ctx, *s.db, owner_type, owner_ids);
}

base::Status deleteClientAssetLinksForOwnerIDs(const base::Context& ctx,
                                               const ent::EntityClients& db,
                                               std::string_view owner_type,
                                               const std::vector<int64_t>& owner_ids) {
  auto assets = deleteClientAssetLinks(ctx, db, owner_type, owner_ids);
  if (!assets) return base::Fail(assets.error());
  return cleanupClientAssetIDs(ctx, db, *assets);
}

base::Result<std::vector<int64_t>> deleteClientAssetLinks(const base::Context& ctx,
                                                          const ent::EntityClients& db,
                                                          std::string_view owner_type,
                                                          const std::vector<int64_t>& owner_ids) {
  namespace link = ent::clientassetlink;
  std::vector<int64_t> owners = PositiveDistinct(owner_ids);
  if (owners.empty()) return std::vector<int64_t>{};
  auto links = db.ClientAssetLink()
                   .Query()
                   .Where(link::OwnerTypeEQ(std::string(owner_type)), link::OwnerIDIn(owners))
                   .All(ctx);
  if (!links) return base::Fail(links.error());
  std::vector<int64_t> assets;
  assets.reserve(links->size());
  for (const ent::ClientAssetLink& l : *links) assets.push_back(l.AssetID);
  auto removed = db.ClientAssetLink()
                     .Delete()
                     .Where(link::OwnerTypeEQ(std::string(owner_type)), link::OwnerIDIn(owners))
                     .Exec(ctx);
  if (!removed) return base::Fail(removed.error());
  return assets;
}

base::Status cleanupClientAssetIDs(const base::Context& ctx, const ent::EntityClients& db,
                                   const std::vector<int64_t>& asset_ids) {
  for (int64_t id : PositiveDistinct(asset_ids)) {
    auto linked =
        db.ClientAssetLink().Query().Where(ent::clientassetlink::AssetIDEQ(id)).Exist(ctx);
    if (!linked) return base::Fail(linked.error());
    if (*linked) continue;
    if (auto st = db.ClientAsset().DeleteOneID(id).Exec(ctx); !st && !ent::IsNotFound(st.error())) {
      return st;
    }
  }
  return base::Ok();
}

}  // namespace clientserver
