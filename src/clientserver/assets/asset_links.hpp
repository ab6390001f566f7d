// Links from owners (cached apps) to stored images, and the clean-up of images that nothing
// uses any more. Image rows are deleted only here, each by a statement that itself checks that
// no link names the image and no cached app's icon URL names it (a row committed without its
// link keeps its image), in a section of asset_lock.hpp that leaves out the images that a
// catalogue save has pinned.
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
// order read, as linkClientSourceAppIcons does.
base::Status linkClientSourceAppIconAssets(Server& s, const base::Context& ctx, int64_t source_id);

// One cached app's icon link: the row and the image its icon URL names.
struct sourceAppIconLink {
  int64_t app_id = 0;
  int64_t asset_id = 0;
};
// Makes these icon links in order, a few hundred per transaction; the first failure is
// returned, and the links of its transaction and later ones are not made. The catalogue save
// calls it after its commit with the rows it inserted, while it holds its clientAssetPins.
base::Status linkClientSourceAppIcons(Server& s, const base::Context& ctx,
                                      const std::vector<sourceAppIconLink>& links);

// Drops the links of these owners (ids above 0, each once) and then deletes every image of those
// links that no link names any more (cleanupClientAssetIDs); the first error is returned.
base::Status deleteClientAssetLinksForOwnerIDs(Server& s, const base::Context& ctx,
                                               std::string_view owner_type,
                                               const std::vector<int64_t>& owner_ids);

// Drops the icon links whose cached app is gone, of every source: those that a save left behind
// when it stopped or failed between its commit and the drop of its old rows' links, or whose
// rows another save of the source replaced before they were linked. Then deletes the images of
// those links that no link names any more (cleanupClientAssetIDs), and those that a clean-up
// skipped while a save had pinned them and that were released since. It reads every icon link
// and every cached app's id, so only the start's pass runs it; a save drops its own old rows'
// links by their ids (deleteClientAssetLinksForOwnerIDs). The first error is returned.
base::Status deleteOrphanedSourceAppLinks(Server& s, const base::Context& ctx);

// What a process stopped in the middle of a catalogue save leaves, set right: icon links that
// name an image that is gone are dropped; the icon links of cached apps committed without them
// (stopped between the commit and the link step) are made to the images that are stored, and
// the source of a row whose image is gone loses its entity tag, so that its next sync settles
// the icon again; deleteOrphanedSourceAppLinks runs, and then every image that neither a link
// nor a cached app's icon names goes (also those that a save stopped before its commit had
// stored), except images pinned by a save under way. Start-up runs it before anything else uses
// the images.
base::Status cleanupClientAssetStore(Server& s, const base::Context& ctx);

// Drops the links of these owners (ids above 0, each once) on the given entity client (a
// transaction's) and returns the ids of the images they named, repeats included, for
// cleanupClientAssetIDs once the links are surely gone (after the commit).
base::Result<std::vector<int64_t>> deleteClientAssetLinks(const base::Context& ctx,
                                                          const ent::EntityClients& db,
                                                          std::string_view owner_type,
                                                          const std::vector<int64_t>& owner_ids);

// Deletes the images with these ids (above 0, each once) that no link and no cached app's icon
// URL names, in one statement that itself checks both; an image that is gone already is no
// error. An image that a catalogue save has pinned is left to the save, and deleted by the first
// clean-up after its release if nothing names it then; such released images are deleted by any
// clean-up. Runs in a section (asset_lock.hpp), so the caller must not be inside a transaction.
// An image left behind by a failure goes with a later clean-up that finds it unused.
base::Status cleanupClientAssetIDs(Server& s, const base::Context& ctx,
                                   const std::vector<int64_t>& asset_ids);

}  // namespace clientserver
