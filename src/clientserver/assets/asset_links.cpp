#include "clientserver/assets/asset_links.hpp"

#include <algorithm>
#include <map>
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

// Links whose owner id names no cached app. The ids are read as a list from a scan of one of
// the apps' indexes: "+id" keeps SQLite from looking up each link's owner in the table itself,
// which would read the page of every linked row of every source.
ent::Pred<ent::ClientAssetLinkEntity> OwnerGone() {
  return {[](ent::SqlWriter& w) {
    w.Column("owner_id").Raw(" NOT IN (SELECT +").Ident("id").Raw(" FROM ");
    w.Ident(clientsourceapp::Table).Raw(")");
  }};
}

// The beginning of every local icon URL: the image route's prefix and its "/".
std::string LocalIconPrefix() {
  return std::string(clientsourceapp::LocalIconURLPrefix);
}
// The partial index of local icon URLs holds the URLs that begin with the image route's prefix.
static_assert(clientsourceapp::LocalIconURLPrefix.size() ==
                  assetdata::kClientAssetPrefix.size() + 1 &&
              clientsourceapp::LocalIconURLPrefix.starts_with(assetdata::kClientAssetPrefix) &&
              clientsourceapp::LocalIconURLPrefix.ends_with('/'));

// Links that name an image that is not stored (any more).
ent::Pred<ent::ClientAssetLinkEntity> ImageGone() {
  return {[](ent::SqlWriter& w) {
    w.Column("asset_id").Raw(" NOT IN (SELECT ").Ident("id").Raw(" FROM ");
    w.Ident(clientasset::Table).Raw(")");
  }};
}

// The links that cached rows' local icon URLs call for.
std::vector<sourceAppIconLink> IconLinks(const std::vector<ent::ClientSourceApp>& rows) {
  std::vector<sourceAppIconLink> links;
  for (const ent::ClientSourceApp& row : rows) {
    std::optional<int64_t> id =
        assetdata::AssetIDFromURL(assetdata::kClientAssetPrefix, row.IconURL);
    if (id) links.push_back({row.ID, *id});
  }
  return links;
}

// The spellings of an image's local URL that keep it without a link: the one the service writes
// ("/api/client/v1/assets/<id>"), and that one with a second "/" before the id or a "/" after it.
std::vector<clientasset::URLSpelling> LocalIconSpellings() {
  return {{LocalIconPrefix(), ""}, {LocalIconPrefix(), "/"}, {LocalIconPrefix() + "/", ""}};
}

// Images that neither a link nor a cached app's icon names, the only ones a clean-up deletes: a
// row committed without its links (its save's link step failed, or the process stopped before
// it) keeps its image. Both questions are index look-ups per image.
ent::Pred<ent::ClientAssetEntity> Unused() {
  return clientasset::And(clientasset::Unlinked(),
                          clientasset::UnshownByApps(LocalIconSpellings()));
}

// The rows with a local icon and no link: each is linked to its image when that is stored. A row
// whose image is gone keeps no link, and its source loses its entity tag, so that its next sync
// fetches the whole catalogue and settles the icon again.
base::Status LinkUnlinkedRows(Server& s, const base::Context& ctx) {
  std::vector<ent::ClientSourceApp> unlinked =
      TRY(s.db->ClientSourceApp()
              .Query()
              .Where(clientsourceapp::IconURLHasPrefix(LocalIconPrefix()),
                     clientsourceapp::LacksAssetLink(std::string(kSourceAppOwnerType)))
              .Select(clientsourceapp::FieldSourceID, clientsourceapp::FieldIconURL)
              .All(ctx));
  std::vector<sourceAppIconLink> named = IconLinks(unlinked);
  if (named.empty()) return base::Ok();
  std::vector<int64_t> images;
  images.reserve(named.size());
  for (const sourceAppIconLink& l : named) images.push_back(l.asset_id);
  std::vector<int64_t> found =
      TRY(s.db->ClientAsset().Query().Where(clientasset::IDIn(PositiveDistinct(images))).IDs(ctx));
  const std::set<int64_t> stored(found.begin(), found.end());
  std::map<int64_t, int64_t> source_of;  // row id -> source id
  for (const ent::ClientSourceApp& row : unlinked) source_of[row.ID] = row.SourceID;
  std::vector<sourceAppIconLink> links;
  std::vector<int64_t> stale_sources;
  for (const sourceAppIconLink& l : named) {
    if (stored.contains(l.asset_id)) {
      links.push_back(l);
    } else {
      stale_sources.push_back(source_of[l.app_id]);
    }
  }
  TRY(linkClientSourceAppIcons(s, ctx, links));
  if (stale_sources.empty()) return base::Ok();
  return s.db->ClientSource()
      .Update()
      .Where(ent::clientsource::IDIn(PositiveDistinct(stale_sources)))
      .SetLastEtag("")
      .Exec(ctx);
}

}  // namespace

base::Status linkClientAsset(Server& s, const base::Context& ctx, std::string_view owner_type,
                             int64_t owner_id, std::string_view role, int64_t asset_id) {
  return LinkAsset(*s.db, ctx, owner_type, owner_id, role, asset_id);
}

base::Status linkClientSourceAppIconAssets(Server& s, const base::Context& ctx, int64_t source_id) {
  std::vector<ent::ClientSourceApp> rows =
      TRY(s.db->ClientSourceApp()
              .Query()
              .Where(clientsourceapp::SourceIDEQ(source_id),
                     clientsourceapp::IconURLHasPrefix(LocalIconPrefix()))
              .Select(clientsourceapp::FieldIconURL)
              .All(ctx));
  return linkClientSourceAppIcons(s, ctx, IconLinks(rows));
}

base::Status linkClientSourceAppIcons(Server& s, const base::Context& ctx,
                                      const std::vector<sourceAppIconLink>& links) {
  for (size_t from = 0; from < links.size(); from += kLinksPerTransaction) {
    ent::Tx tx = TRY(s.db->Tx(ctx));
    for (size_t i = from; i < std::min(links.size(), from + kLinksPerTransaction); ++i) {
      TRY(LinkAsset(tx, ctx, kSourceAppOwnerType, links[i].app_id, kIconRole, links[i].asset_id));
    }
    TRY(tx.Commit());
  }
  return base::Ok();
}

base::Status deleteOrphanedSourceAppLinks(Server& s, const base::Context& ctx) {
  const auto of_type = clientassetlink::OwnerTypeEQ(std::string(kSourceAppOwnerType));
  const auto orphaned = OwnerGone();
  std::vector<ent::ClientAssetLink> links = TRY(s.db->ClientAssetLink()
                                                    .Query()
                                                    .Where(of_type, orphaned)
                                                    .Select(clientassetlink::FieldAssetID)
                                                    .All(ctx));
  if (links.empty()) return cleanupClientAssetIDs(s, ctx, {});  // skipped images released since
  std::vector<int64_t> ids, assets;
  ids.reserve(links.size());
  assets.reserve(links.size());
  for (const ent::ClientAssetLink& l : links) {
    ids.push_back(l.ID);
    assets.push_back(l.AssetID);
  }
  // Exactly the links read: the images of each are the ones cleaned up.
  TRY(s.db->ClientAssetLink().Delete().Where(clientassetlink::IDIn(ids)).Exec(ctx));
  return cleanupClientAssetIDs(s, ctx, assets);
}

base::Status cleanupClientAssetStore(Server& s, const base::Context& ctx) {
  // A link to an image that is gone shows nothing: its row loses it, and is seen to as unlinked.
  TRY(s.db->ClientAssetLink()
          .Delete()
          .Where(clientassetlink::OwnerTypeEQ(std::string(kSourceAppOwnerType)), ImageGone())
          .Exec(ctx));
  TRY(LinkUnlinkedRows(s, ctx));
  TRY(deleteOrphanedSourceAppLinks(s, ctx));
  clientAssetSection section = TRY(enterClientAssetSection(s, ctx));
  std::vector<int64_t> pinned = section.PinnedForSweep();
  auto sweep = s.db->ClientAsset().Delete();
  if (pinned.empty()) {
    sweep.Where(Unused());
  } else {
    sweep.Where(Unused(), clientasset::IDNotIn(pinned));
  }
  TRY(sweep.Exec(ctx));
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
  if (ids.empty() && !s.assetLock->HasReleasedSkips()) return base::Ok();
  clientAssetSection section = TRY(enterClientAssetSection(s, ctx));
  // Images that a save has chosen and not linked yet stay; they are seen to once released.
  ids = section.Deletable(ids);
  if (ids.empty()) return base::Ok();
  auto deleted = s.db->ClientAsset().Delete().Where(clientasset::IDIn(ids), Unused()).Exec(ctx);
  // Also after a failure: the statement may have deleted rows before it failed.
  s.assetCache->Drop(ids);
  if (!deleted) return base::Fail(deleted.error());
  return base::Ok();
}

}  // namespace clientserver
