#include "clientserver/assets/asset_store.hpp"

#include "base/sha256.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {

namespace clientasset = ent::clientasset;

namespace {

// The row of this digest without its bytes, which no caller needs.
base::Result<ent::ClientAsset> FindByDigest(const ent::EntityClients& db, const base::Context& ctx,
                                            const std::string& digest) {
  return db.ClientAsset()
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
  auto found = FindByDigest(*s.db, ctx, digest);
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
  if (auto again = FindByDigest(*s.db, ctx, digest)) return again;
  return created;
}

base::Result<std::vector<ent::ClientAsset>> saveClientAssets(
    Server& s, const base::Context& ctx, clientAssetPins& pins,
    std::span<const assetdata::ImagePayload> images) {
  std::vector<ent::ClientAsset> saved;
  if (images.empty()) return saved;
  saved.reserve(images.size());
  std::vector<std::string> digests;
  digests.reserve(images.size());
  for (const assetdata::ImagePayload& image : images)
    digests.push_back(base::Sha256Hex(image.Data));
  // No clean-up runs from the look-ups until the images found or stored are pinned.
  clientAssetSection section = TRY(enterClientAssetSection(s, ctx));
  // The write lock is held from the look-ups on, so no other store can win a digest meanwhile.
  ent::Tx tx = TRY(s.db->Tx(ctx));
  for (size_t i = 0; i < images.size(); ++i) {
    const assetdata::ImagePayload& image = images[i];
    auto found = FindByDigest(tx, ctx, digests[i]);
    if (found) {
      saved.push_back(std::move(*found));
      continue;
    }
    if (!ent::IsNotFound(found.error())) return base::Fail(found.error());
    ent::ClientAsset created = TRY(tx.ClientAsset()
                                       .Create()
                                       .SetSha256(std::move(digests[i]))
                                       .SetMediaType(image.MediaType)
                                       .SetSize(static_cast<int64_t>(image.Data.size()))
                                       .SetData(image.Data)
                                       .Save(ctx));
    created.Data.clear();  // the caller has the bytes
    saved.push_back(std::move(created));
  }
  TRY(tx.Commit());
  std::vector<int64_t> ids;
  ids.reserve(saved.size());
  for (const ent::ClientAsset& a : saved) ids.push_back(a.ID);
  section.Pin(pins, ids);
  return saved;
}

}  // namespace clientserver
