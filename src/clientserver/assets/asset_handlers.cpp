/*
 * Answers an image request from memory when it can, and otherwise from the database in two steps,
 * the metadata first and then the bytes. A full read ends by offering the image to the cache,
 * where both handlers look first. The kept-only handler leaves the response untouched on a miss.
 */
#include "clientserver/assets/asset_handlers.hpp"

#include "assetdata/image_answer.hpp"
#include "base/strings.hpp"
#include "clientserver/assets/asset_cache.hpp"
#include "clientserver/frame/respond.hpp"
#include "ent/client.hpp"

namespace clientserver {

namespace clientasset = ent::clientasset;

namespace {

void AssetNotFound(http::ResponseWriter& w) {
  // The image headers of a first read go, so the error is a plain JSON answer.
  for (std::string_view h :
       {"Cache-Control", "ETag", "Content-Length", "Content-Type", "X-Content-Type-Options"}) {
    w.Header().Del(h);
  }
  writeError(w, 404, "ASSET_NOT_FOUND", "Asset not found");
}

}  // namespace

void handleClientAsset(Server& s, http::ResponseWriter& w, http::Request& r) {
  std::optional<int64_t> id = base::ParseInt64(r.PathValue("id"));
  if (!id || *id <= 0) return AssetNotFound(w);
  if (auto kept = s.assetCache->Find(*id)) {
    return assetdata::ServeImage(w, r, kept->MediaType, kept->Sha256, kept->Data);
  }
  // Taken before both reads, so that a Drop during either one keeps the image out of the cache.
  uint64_t ticket = s.assetCache->Ticket();
  auto meta =
      s.db->ClientAsset()
          .Query()
          .Where(clientasset::IDEQ(*id))
          .Select(clientasset::FieldMediaType, clientasset::FieldSha256, clientasset::FieldSize)
          .Only(r.ctx);
  if (!meta) return AssetNotFound(w);
  if (assetdata::ServeImageMetadata(w, r, meta->MediaType, meta->Sha256, meta->Size)) return;
  auto bytes = s.db->ClientAsset()
                   .Query()
                   .Where(clientasset::IDEQ(*id))
                   .Select(clientasset::FieldData)
                   .Only(r.ctx);
  // The row can go between the two reads, when image headers may already be set; AssetNotFound
  // takes them off again.
  if (!bytes) return AssetNotFound(w);
  assetdata::ServeImage(w, r, meta->MediaType, meta->Sha256, bytes->Data);
  // Comes after the answer, because it moves the bytes out of the row.
  s.assetCache->Fill(*id, {meta->MediaType, meta->Sha256, std::move(bytes->Data)}, ticket);
}

void serveKeptClientAsset(Server& s, http::ResponseWriter& w, http::Request& r) {
  std::optional<int64_t> id = base::ParseInt64(r.PathValue("id"));
  // A bad id gets no 404 here, unlike in handleClientAsset.
  if (!id || *id <= 0) return;
  if (auto kept = s.assetCache->Find(*id)) {
    assetdata::ServeImage(w, r, kept->MediaType, kept->Sha256, kept->Data);
  }
}

}  // namespace clientserver
