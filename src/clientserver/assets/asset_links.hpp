// Links from owners (cached apps) to stored images, and the clean-up of images left without one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/server.hpp"

namespace ent {
class EntityClients;
}

namespace clientserver {

// Owner type of the icon links of cached apps.
inline constexpr std::string_view kSourceAppOwnerType = "source_app";

// Drops the links of these owners (ids above 0, each once) and then every image of those links
// that no link names any more (cleanupClientAssetIDs); the first error is returned.
base::Status deleteClientAssetLinksForOwnerIDs(Server& s, const base::Context& ctx,
                                               std::string_view owner_type,
                                               const std::vector<int64_t>& owner_ids);
// The same on the given entity client, for example a transaction's.
base::Status deleteClientAssetLinksForOwnerIDs(const base::Context& ctx,
                                               const ent::EntityClients& db,
                                               std::string_view owner_type,
                                               const std::vector<int64_t>& owner_ids);

// Drops the links of these owners (ids above 0, each once) and returns the ids of the images
// they named, repeats included, for cleanupClientAssetIDs once the links are surely gone (after
// the commit of the caller's transaction).
base::Result<std::vector<int64_t>> deleteClientAssetLinks(const base::Context& ctx,
                                                          const ent::EntityClients& db,
                                                          std::string_view owner_type,
                                                          const std::vector<int64_t>& owner_ids);

// Deletes each of these images (ids above 0, each once) that no link names any more; an image
// already gone is no error. Stops at the first failure: the images deleted before stay deleted,
// and one left behind goes when a later clean-up finds it without a link.
base::Status cleanupClientAssetIDs(const base::Context& ctx, const ent::EntityClients& db,
                                   const std::vector<int64_t>& asset_ids);

}  // namespace clientserver
