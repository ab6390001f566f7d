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
// that no link names any more; the first error is returned.
base::Status deleteClientAssetLinksForOwnerIDs(Server& s, const base::Context& ctx,
                                               std::string_view owner_type,
                                               const std::vector<int64_t>& owner_ids);
// The same on the given entity client, for example a transaction's.
base::Status deleteClientAssetLinksForOwnerIDs(const base::Context& ctx,
                                               const ent::EntityClients& db,
                                               std::string_view owner_type,
                                               const std::vector<int64_t>& owner_ids);

}  // namespace clientserver
