#include "clientserver/sync/cache_replace.hpp"

#include <set>

#include "applisting/app_listing.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"
#include "catalogmeta/localized_text.hpp"
#include "catalogmeta/screenshot.hpp"
#include "catalogmeta/version.hpp"
#include "clientserver/assets/asset_links.hpp"
#include "clientserver/assets/asset_lock.hpp"
#include "clientserver/assets/source_icons.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "mirror/mirror.hpp"

namespace clientserver {

namespace clientsourceapp = ent::clientsourceapp;

namespace {

// Rows are inserted in bulk creates of this many.
constexpr size_t kInsertBatch = 50;

// The stored default mirror id when the new list still has it with the kind, else "".
std::string KeptMirrorID(const std::vector<mirror::Entry>& mirrors, std::string_view id,
                         std::string_view kind) {
  auto found = mirror::Find(mirrors, id);
  return found && found->Kind == kind ? std::string(id) : std::string();
}

// The steps inside the transaction: the old rows go, the new ones come in batches, the source
// row takes the catalogue's metadata and counters. The ids of the rows deleted are returned, so
// that the clean-up drops the links of exactly these (a concurrent save of the same source may
// have replaced the rows read before the icon step).
struct ReplaceInput {
  const std::vector<sourceAppCacheRow>* rows;
  const sourceFeedFetch* fetched;
  std::string mirrors_json;
  int64_t installable = 0;
};
base::Result<std::vector<int64_t>> ReplaceInTx(const base::Context& ctx, const ent::Tx& tx,
                                               int64_t source_id, const ReplaceInput& in) {
  // The source as it stands now: group codes and default mirrors edited during the sync stay.
  ent::ClientSource current = TRY(tx.ClientSource().Get(ctx, source_id));
  std::vector<int64_t> deleted =
      TRY(tx.ClientSourceApp().Query().Where(clientsourceapp::SourceIDEQ(source_id)).IDs(ctx));
  TRY(tx.ClientSourceApp().Delete().Where(clientsourceapp::SourceIDEQ(source_id)).Exec(ctx));

  std::vector<ent::CreateBuilder<ent::ClientSourceAppEntity>> batch;
  batch.reserve(kInsertBatch);
  for (const sourceAppCacheRow& row : *in.rows) {
    batch.push_back(sourceAppCreateBuilder(tx, source_id, row));
    if (batch.size() == kInsertBatch) {
      TRY(tx.ClientSourceApp().CreateBulk(std::move(batch)).Exec(ctx));
      batch.clear();
      batch.reserve(kInsertBatch);
    }
  }
  if (!batch.empty()) TRY(tx.ClientSourceApp().CreateBulk(std::move(batch)).Exec(ctx));

  const sourceFeedFetch& f = *in.fetched;
  base::Time now = base::Now();
  std::vector<std::string> codes =
      removeInvalidGroupCodes(decodeStringSlice(current.GroupCodesJSON), f.invalidCodes);
  std::vector<mirror::Entry> mirrors = f.mirrors;
  TRY(tx.ClientSource()
          .UpdateOneID(source_id)
          .SetLastSync(now)
          .ClearLastError()
          .ClearLastErrorCode()
          .SetLastAppCount(static_cast<int64_t>(in.rows->size()))
          .SetLastInstallableCount(in.installable)
          .SetLastEtag("")
          .SetGroupCodesJSON(encodeStringSlice(codes))
          .SetGroupNamesJSON(encodeSourceGroups(f.groups))
          .SetLastInvalidGroupCodesJSON(encodeStringSlice(f.invalidCodes))
          .SetMirrorsJSON(in.mirrors_json)
          .SetCategoriesJSON(encodeSourceCategories(f.categories))
          .SetAnnouncementsJSON(encodeSourceAnnouncements(f.announcements))
          .SetAdsJSON(encodeSourceAds(f.ads))
          .SetMinClientVersion(f.clientPolicy.MinVersion)
          .SetMinClientVersionMessage(f.clientPolicy.Message)
          .SetChatAvailable(f.chatAvailable)
          .SetDefaultDownloadMirrorID(
              KeptMirrorID(mirrors, current.DefaultDownloadMirrorID, mirror::kKindDownload))
          .SetDefaultRawMirrorID(
              KeptMirrorID(mirrors, current.DefaultRawMirrorID, mirror::kKindRaw))
          .Exec(ctx));
  return deleted;
}

}  // namespace

base::Time sourceAppUpdatedAt(std::string_view text) {
  auto t = base::ParseRFC3339(base::TrimSpace(text));
  if (!t) return base::Time::FromUnix(0);
  return t->UTC();
}

base::Result<sourceAppCacheRow> buildSourceAppCacheRow(const feedApp& app) {
  sourceAppCacheRow row;
  // Versions first: a catalogue that lists none offers its latest version alone.
  if (app.LatestVersion) row.LatestVersionJSON = catalogmeta::EncodeVersionDTO(*app.LatestVersion);
  if (!app.Versions.empty()) {
    row.VersionsJSON = catalogmeta::EncodeVersionDTOs(app.Versions);
  } else if (app.LatestVersion) {
    row.VersionsJSON = catalogmeta::EncodeVersionDTOs({*app.LatestVersion});
  }
  row.ExternalID = std::to_string(app.ID);
  row.PackageID = app.PackageID;
  row.Name = app.Name;
  row.NameI18nJSON = catalogmeta::EncodeLocalizedText(app.NameI18n);
  row.Slug = app.Slug;
  row.Summary = app.Summary;
  row.SummaryI18nJSON = catalogmeta::EncodeLocalizedText(app.SummaryI18n);
  row.DescriptionI18nJSON = catalogmeta::EncodeLocalizedText(app.DescriptionI18n);
  row.Author = base::Trim(app.Author);
  row.Homepage = base::Trim(app.Homepage);
  row.License = base::Trim(app.License);
  row.MinOSVersion = base::Trim(app.MinOSVersion);
  row.CategoryID = app.CategoryID;
  row.Category = app.Category;
  row.CategoryI18nJSON = catalogmeta::EncodeLocalizedText(app.CategoryI18n);
  row.IconURL = app.IconURL;
  row.IconOriginURL = app.IconOriginURL;
  row.InstallProtected = app.InstallProtected;
  row.CommentsEnabled = app.CommentsEnabled.value_or(true);
  row.OutdatedMarks = app.OutdatedMarks;
  row.ScreenshotsJSON = catalogmeta::EncodeScreenshots(app.Screenshots);
  row.UpdatedAt = sourceAppUpdatedAt(app.UpdatedAt);
  return row;
}

ent::CreateBuilder<ent::ClientSourceAppEntity> sourceAppCreateBuilder(
    const ent::Tx& tx, int64_t source_id, const sourceAppCacheRow& row) {
  auto b = tx.ClientSourceApp().Create();
  b.SetSourceID(source_id)
      .SetExternalID(row.ExternalID)
      .SetPackageID(row.PackageID)
      .SetName(row.Name)
      .SetNameI18nJSON(row.NameI18nJSON)
      .SetSlug(row.Slug)
      .SetSummary(row.Summary)
      .SetSummaryI18nJSON(row.SummaryI18nJSON)
      .SetDescriptionI18nJSON(row.DescriptionI18nJSON)
      .SetAuthor(row.Author)
      .SetHomepage(row.Homepage)
      .SetLicense(row.License)
      .SetMinOsVersion(row.MinOSVersion)
      .SetCategory(row.Category)
      .SetCategoryI18nJSON(row.CategoryI18nJSON)
      .SetIconURL(row.IconURL)
      .SetIconOriginURL(row.IconOriginURL)
      .SetInstallProtected(row.InstallProtected)
      .SetCommentsEnabled(row.CommentsEnabled)
      .SetOutdatedMarks(row.OutdatedMarks)
      .SetScreenshotsJSON(row.ScreenshotsJSON)
      .SetLatestVersionJSON(row.LatestVersionJSON)
      .SetVersionsJSON(row.VersionsJSON)
      .SetUpdatedAt(row.UpdatedAt);
  if (row.CategoryID) b.SetCategoryID(*row.CategoryID);
  return b;
}

base::Result<SourceDTO> saveSourceApps(Server& s, const base::Context& ctx,
                                       const ent::ClientSource& source, sourceFeedFetch fetched) {
  // 1. The old rows, for the icon reuse.
  std::vector<ent::ClientSourceApp> old_rows =
      TRY(s.db->ClientSourceApp().Query().Where(clientsourceapp::SourceIDEQ(source.ID)).All(ctx));

  // From settling the icons until the new rows are linked, no image clean-up may delete an image
  // that this save is about to link.
  clientAssetUse use = TRY(useClientAssets(s, ctx));

  // 2. Icons into the image store, outside any transaction.
  TRY(materializeSourceIcons(s, ctx, source, fetched.apps, old_rows));
  old_rows.clear();
  old_rows.shrink_to_fit();

  // 3. The metadata as the source routines clean it.
  fetched.categories = normalizeSourceCategories(fetched.categories);
  fetched.announcements = normalizeSourceAnnouncements(fetched.announcements);
  fetched.ads = normalizeSourceAds(fetched.ads);
  fetched.clientPolicy =
      normalizeSourceClientPolicy(fetched.clientPolicy.MinVersion, fetched.clientPolicy.Message);
  std::set<int64_t> category_ids = sourceCategoryIDs(fetched.categories);

  // 4. The rows; each feed app is released once its row is built.
  ReplaceInput in;
  std::vector<sourceAppCacheRow> rows;
  rows.reserve(fetched.apps.size());
  for (feedApp& app : fetched.apps) {
    if (app.LatestVersion && !app.LatestVersion->DownloadURL.empty()) ++in.installable;
    if (app.CategoryID && !category_ids.contains(*app.CategoryID)) app.CategoryID.reset();
    rows.push_back(TRY(buildSourceAppCacheRow(app)));
    app = feedApp{};
  }
  fetched.apps.clear();
  fetched.apps.shrink_to_fit();
  in.rows = &rows;
  in.fetched = &fetched;
  // 5. The mirror list.
  in.mirrors_json = mirror::EncodeEntries(fetched.mirrors);

  // 7.-12. One transaction; a failure inside rolls it back whole.
  ent::Tx tx = TRY(s.db->Tx(ctx));
  auto deleted = ReplaceInTx(ctx, tx, source.ID, in);
  if (!deleted) {
    (void)tx.Rollback();
    return base::Fail(deleted.error());
  }
  TRY(tx.Commit());
  s.appListing->Refresh(ctx, *s.db);
  rows.clear();
  rows.shrink_to_fit();

  // 13. The new rows' links, made before the old rows' links go, so an image both show stays.
  TRY(linkClientSourceAppIconAssets(s, ctx, source.ID));
  use.Release();
  // 14. The links of the rows this transaction deleted, and the images left without a link.
  TRY(deleteClientAssetLinksForOwnerIDs(s, ctx, kSourceAppOwnerType, *deleted));
  // 15. The entity tag, last.
  ent::ClientSource saved = TRY(
      s.db->ClientSource().UpdateOneID(source.ID).SetLastEtag(base::Trim(fetched.etag)).Save(ctx));
  return sourceDTO(saved);
}

}  // namespace clientserver
