// Stand-ins for the icon step and the image-use order of assets/ until they are there: icons
// stay as the catalogue gives them (origin: the trimmed URL), so no image is stored or linked.
#pragma once

#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "catalogmeta/feed_app.hpp"
#include "clientserver/server.hpp"
#include "ent/client.hpp"

namespace clientserver::pendingassets {

struct clientAssetUse {
  void Release() {}
};

inline base::Result<clientAssetUse> useClientAssets(Server&, const base::Context&) {
  return clientAssetUse{};
}

inline base::Status materializeSourceIcons(Server&, const base::Context&, const ent::ClientSource&,
                                           std::vector<catalogmeta::feedApp>& apps,
                                           const std::vector<ent::ClientSourceApp>&) {
  for (auto& app : apps) app.IconOriginURL = app.IconURL;
  return base::Ok();
}

inline base::Status linkClientSourceAppIconAssets(Server&, const base::Context&, int64_t) {
  return base::Ok();
}

}  // namespace clientserver::pendingassets
