#include "clientserver/assets/asset_store.hpp"

#include "base/sha256.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {

namespace clientasset = ent::clientasset;

namespace {

// The row of this digest without its bytes, which no caller needs.
base::Result<ent::ClientAsset> FindByDigest(Server& s, const base::Context& ctx,
                                            const std::string& digest) {
  return s.db->ClientAsset()
      .Query()
      .Where(clientasset::Sha256EQ(digest))
      .Select(clientasset::FieldSha256, clientasset::FieldMediaType, clientasset::FieldSize,
              clientasset::FieldCreatedAt, clientasset::FieldUpdatedAt)
      .Only(ctx);
}

}  // namespace

base::Result<ent::ClientAsset> saveClientAsset(Server& s, const base::Context& ctx,
                                               std::string_view media_type, std::string_view data) {
  std::string digest = base::Sha256Hex(data);
  auto found = FindByDigest(s, ctx, digest);
  if (found) return found;
  if (!ent::IsNotFound(found.error())) return base::Fail(found.error());
  auto created = s.db->ClientAsset()
                     .Create()
                     .SetSha256(digest)
                     .SetMediaType(std::string(media_type))
                     .SetSize(static_cast<int64_t>(data.size()))
                     .SetData(std::string(data))
                     .Save(ctx);
  if (created || !ent::IsConstraintError(created.error())) return created;
  // Another task stored the same bytes between the look-up and the insert.
  if (auto again = FindByDigest(s, ctx, digest)) return again;
  return created;
}

}  // namespace clientserver
