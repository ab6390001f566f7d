// The content-addressed image store: one client_assets row per distinct image, found by the
// SHA-256 of its bytes, shared by every user and source.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "assetdata/image_payload.hpp"
#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/assets/asset_lock.hpp"
#include "clientserver/server.hpp"
#include "ent/clientasset/clientasset.hpp"

namespace clientserver {

// The stored image with these bytes: the existing row of the same digest (its media type and
// bytes are not compared), else a new row. A concurrent store of the same bytes that wins the
// unique digest gives its row. The returned record carries id, digest, media type, size and
// times; its Data is filled only for a new row.
base::Result<ent::ClientAsset> saveClientAsset(Server& s, const base::Context& ctx,
                                               std::string_view media_type, std::string_view data);

// saveClientAsset of each image in one write transaction, in order (an image that repeats an
// earlier one gets its row); all or nothing. One commit for many images instead of one each.
// The images stored or found are pinned for the caller's save in the same section
// (asset_lock.hpp), so that no clean-up deletes one before the save links it. The records carry
// no Data.
base::Result<std::vector<ent::ClientAsset>> saveClientAssets(
    Server& s, const base::Context& ctx, clientAssetPins& pins,
    std::span<const assetdata::ImagePayload> images);

}  // namespace clientserver
