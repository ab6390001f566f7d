// Links from owners (cached apps) to stored images, and the clean-up of images that no link
// names any more. Image rows are deleted only here, each by a statement that itself checks that
// no link names the image, and only under the clean-up of asset_lock.hpp.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/assets/asset_lock.hpp"
#include "clientserver/server.hpp"

namespace ent {
class EntityClients;
}

namespace clientserver {

// Owner type and role of the icon links of cached apps.
inline constexpr std::string_view kSourceAppOwnerType = "source_app";
inline constexpr std::string_view kIconRole = "icon";

// Links the image to the owner in the role. An image id of 0 or less does nothing; a link that
// exists already is no error. Neither image nor owner is checked to exist.
base::Status linkClientAsset(Server& s, const base::Context& ctx, std::string_view owner_type,
                             int64_t owner_id, std::string_view role, int64_t asset_id);

// Links every cached app of the source whose icon is a local image URL to that image, in the
// order read, a few hundred links per transaction; the first failure is returned, and the rows
// of its transaction and later ones stay unlinked. The catalogue save
// calls it after its commit, while it holds its clientAssetUse.
base::Status linkClientSourceAppIconAssets(Server& s, const base::Context& ctx, int64_t source_id);

// Drops the links of these owners (ids above 0, each once) and then deletes every image of those
// links that no link names any more (cleanupClientAssetIDs); the first error is returned. The
// caller must not hold a clientAssetUse.
base::Status deleteClientAssetLinksForOwnerIDs(Server& s, const base::Context& ctx,
                                               std::string_view owner_type,
                                               const std::vector<int64_t>& owner_ids);

// Drops the links of these owners (ids above 0, each once) on the given entity client (a
// transaction's) and returns the ids of the images they named, repeats included, for
// cleanupClientAssetIDs once the links are surely gone (after the commit).
base::Result<std::vector<int64_t>> deleteClientAssetLinks(const base::Context& ctx,
                                                          const ent::EntityClients& db,
                                                          std::string_view owner_type,
                                                          const std::vector<int64_t>& owner_ids);

// Deletes the images with these ids (above 0, each once) that no link names, in one statement
// that itself checks the links; an image that is gone already is no error. Takes the clean-up
// (asset_lock.hpp) for it, so the caller must not hold a clientAssetUse or be inside a
// transaction. An image left behind by a failure goes with a later clean-up that finds it
// unlinked.
base::Status cleanupClientAssetIDs(Server& s, const base::Context& ctx,
                                   const std::vector<int64_t>& asset_ids);

}  // namespace clientserver
