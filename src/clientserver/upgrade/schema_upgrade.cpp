/*
 * Brings stored client content up to the current schema version and keeps the progress in a
 * settings row. migrateSchema reads the stored number, runs the steps above it and writes each
 * number only once that step's work has succeeded. A step that fails therefore runs again from its
 * beginning next time, over data it may already have partly changed, so every step has to cope
 * with its own earlier results.
 */
#include "clientserver/upgrade/schema_upgrade.hpp"

#include "assetdata/data_url.hpp"
#include "assetdata/local_url.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"
#include "base/try.hpp"
#include "clientserver/assets/asset_links.hpp"
#include "clientserver/assets/asset_store.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {

namespace clientsetting = ent::clientsetting;
namespace clientsourceapp = ent::clientsourceapp;

namespace {

base::Result<ent::ClientSetting> SystemSetting(const base::Context& ctx, const ent::Client& db,
                                               std::string_view key) {
  return db.ClientSetting()
      .Query()
      .Where(clientsetting::UserIDEQ(std::string(kSystemUserID)),
             clientsetting::KeyEQ(std::string(key)))
      .Only(ctx);
}

base::Status StoreVersion(const base::Context& ctx, const ent::Client& db, int64_t version) {
  return setSystemClientSetting(ctx, db, kSchemaVersionKey, std::to_string(version));
}

}  // namespace

int64_t storedClientSchemaVersion(const base::Context& ctx, const ent::Client& db) {
  auto row = SystemSetting(ctx, db, kSchemaVersionKey);
  // A failed read counts as 0 as well, which makes migrateSchema start from step 1.
  if (!row) return 0;
  std::optional<int64_t> v = base::ParseInt64(base::TrimSpace(row->Value));
  // " 2 " gives 2, while "-1" and "abc" give 0.
  return v && *v > 0 ? *v : 0;
}

base::Status setSystemClientSetting(const base::Context& ctx, const ent::Client& db,
                                    std::string_view key, std::string_view value) {
  auto row = SystemSetting(ctx, db, key);
  if (row) {
    return db.ClientSetting().UpdateOneID(row->ID).SetValue(std::string(value)).Exec(ctx);
  }
  // Creates a row only when the lookup said there is none; after any other error a row may exist,
  // and a create could duplicate it.
  if (!ent::IsNotFound(row.error())) return base::Fail(row.error());
  return db.ClientSetting()
      .Create()
      .SetUserID(std::string(kSystemUserID))
      .SetKey(std::string(key))
      .SetValue(std::string(value))
      .Exec(ctx);
}

base::Status migrateClientIconDataURLs(Server& s, const base::Context& ctx) {
  // A row that already has its local URL no longer matches the prefix, so a repeated run takes up
  // only the icons still inline.
  std::vector<ent::ClientSourceApp> rows =
      TRY(s.db->ClientSourceApp()
              .Query()
              .Where(clientsourceapp::IconURLHasPrefix("data:"))
              .Select(clientsourceapp::FieldIconURL)
              .All(ctx));
  for (ent::ClientSourceApp& row : rows) {
    auto payload = assetdata::ParseDataURL(row.IconURL, assetdata::kMaxImageBytes);
    row.IconURL.clear();     // the text is not needed any more
    if (!payload) continue;  // not an image this program accepts: the row keeps it
    ent::ClientAsset asset = TRY(saveClientAsset(s, ctx, payload->MediaType, payload->Data));
    auto updated = s.db->ClientSourceApp()
                       .UpdateOneID(row.ID)
                       .SetIconURL(assetdata::URL(assetdata::kClientAssetPrefix, asset.ID))
                       .Select(clientsourceapp::FieldID)
                       .Exec(ctx);
    if (!updated) {
      // Deleted only when no link names it, so an image other rows use already stays.
      (void)cleanupClientAssetIDs(s, ctx, {asset.ID});
      return updated;
    }
    TRY(linkClientAsset(s, ctx, kSourceAppOwnerType, row.ID, kIconRole, asset.ID));
  }
  return base::Ok();
}

base::Status invalidateLegacySourceUpdateTimes(Server& s, const base::Context& ctx) {
  TRY(s.db->ClientSourceApp().Update().SetUpdatedAt(base::Time::FromUnix(0)).Save(ctx));
  // Without its tag the next request is unconditional; with the old one the server could answer
  // "not modified" and the cached apps would stay as they are.
  TRY(s.db->ClientSource().Update().SetLastEtag("").Save(ctx));
  return base::Ok();
}

base::Status migrateSchema(const base::Context& ctx, Server& s) {
  const ent::Client& db = *s.db;
  int64_t v = storedClientSchemaVersion(ctx, db);
  // A version above the one known here is left untouched too.
  if (v >= kClientSchemaVersion) return base::Ok();
  if (v < 1) {
    TRY(migrateClientIconDataURLs(s, ctx));
    TRY(StoreVersion(ctx, db, 1));
  }
  if (v < 2) TRY(StoreVersion(ctx, db, 2));
  // Needs no test of its own, since only versions 0 to 2 get past the first check: a stored 1
  // skips the icons, stores 2, resets the times and tags, then stores 3. Once kClientSchemaVersion
  // is raised, a stored 3 would get here as well, so this step then needs its own condition.
  TRY(invalidateLegacySourceUpdateTimes(s, ctx));
  return StoreVersion(ctx, db, 3);
}

}  // namespace clientserver
