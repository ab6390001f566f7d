#include "clientserver/sync/cache_replace.hpp"

#include <set>

#include "applisting/app_listing.hpp"
#include "assetdata/local_url.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"
#include "catalogmeta/localized_text.hpp"
#include "catalogmeta/screenshot.hpp"
#include "catalogmeta/version.hpp"
#include "clientserver/assets/asset_links.hpp"
#include "clientserver/assets/asset_lock.hpp"
#include "clientserver/assets/source_icons.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "clientserver/sync/fetch_key.hpp"
#include "ent/errors.hpp"
#include "mirror/mirror.hpp"
#include "sqlite/pool.hpp"

namespace clientserver {

namespace clientsourceapp = ent::clientsourceapp;

namespace {

base::Error Superseded() {
  return base::Error::WithDetail(
      base::ErrorKind::Unknown, "the source's URL, password or group codes changed during the sync",
      sourceFetchSuperseded{});
}

// Rows are inserted in bulk creates of this many.
constexpr size_t kInsertBatch = 50;

// The stored default mirror id when the new list still has it with the kind, else "".
std::string KeptMirrorID(const std::vector<mirror::Entry>& mirrors, std::string_view id,
                         std::string_view kind) {
  auto found = mirror::Find(mirrors, id);
  return found && found->Kind == kind ? std::string(id) : std::string();
}

// The stored group codes but those the catalogue refused, as the source row keeps them.
std::string KeptGroupCodesJSON(const std::string& stored, const std::vector<std::string>& refused) {
  return encodeStringSlice(removeInvalidGroupCodes(decodeStringSlice(stored), refused));
}

// The icons that the icon step settled, by app number; every other app keeps its own.
struct settledIcon {
  size_t app = 0;
  std::string url, origin;
};

// The icon step over the spooled apps. Only the icons that the step can do more with than keep
// them as given are held for it, so that it holds what it works on, not the catalogue.
base::Result<std::vector<settledIcon>> SettleIcons(Server& s, const base::Context& ctx,
                                                   clientAssetPins& pins,
                                                   const ent::ClientSource& source,
                                                   const feedAppList& apps) {
  static const jsonx::Shape icon_only = jsonx::Shape::Record(
      {{"packageId", jsonx::ScalarShape()}, {"iconUrl", jsonx::ScalarShape()}});
  std::vector<sourceAppIcon> icons;
  std::vector<size_t> numbers;
  size_t n = 0;
  TRY(apps.ForEach(icon_only, [&](feedApp& app) -> base::Status {
    size_t number = n++;
    if (app.IconURL.empty() || !sourceIconNeedsStep(sourceIconOrigin(source.URL, app.IconURL))) {
      return base::Ok();
    }
    icons.push_back({std::move(app.PackageID), std::move(app.IconURL), ""});
    numbers.push_back(number);
    return base::Ok();
  }));
  if (icons.empty()) return std::vector<settledIcon>{};
  // Only a row with a stored image can lend its icon.
  std::vector<ent::ClientSourceApp> old_rows = TRY(
      s.db->ClientSourceApp()
          .Query()
          .Where(
              clientsourceapp::SourceIDEQ(source.ID),
              clientsourceapp::IconURLHasPrefix(std::string(clientsourceapp::LocalIconURLPrefix)))
          .Select(clientsourceapp::FieldPackageID, clientsourceapp::FieldIconURL,
                  clientsourceapp::FieldIconOriginURL)
          .All(ctx));
  TRY(materializeSourceIcons(s, ctx, pins, source, icons, old_rows));
  std::vector<settledIcon> settled;
  settled.reserve(icons.size());
  for (size_t i = 0; i < icons.size(); ++i) {
    settled.push_back({numbers[i], std::move(icons[i].IconURL), std::move(icons[i].IconOriginURL)});
  }
  return settled;
}

// What the rows of one save need besides the apps.
struct ReplaceInput {
  const ent::ClientSource* source;
  const sourceFeedFetch* fetched;
  const std::vector<settledIcon>* icons;
  std::set<int64_t> category_ids;
  std::string mirrors_json;
};

// What a transaction committed that the steps after it need: the icon links of the new rows, the
// ids of the rows it replaced (whose links go), and the time written as the source's last sync,
// which marks the rows as this save's.
struct Replaced {
  std::vector<sourceAppIconLink> links;
  std::vector<int64_t> old_ids;
  base::Time synced_at;
};

// The steps inside the transaction: the old rows go, the new ones come in batches of 50 as the
// apps are read back, the source row takes the catalogue's metadata and counters.
base::Result<Replaced> ReplaceInTx(const base::Context& ctx, const ent::Tx& tx,
                                   const ReplaceInput& in) {
  const int64_t source_id = in.source->ID;
  // The source as it stands now: group codes and default mirrors edited during the sync stay. A
  // catalogue fetched with another URL, password or group codes than the source has now is not
  // this source's any more: a sync asked for after the edit fetches and saves the right one.
  ent::ClientSource current = TRY(tx.ClientSource().Get(ctx, source_id));
  if (!sameFetchKey(current, *in.source)) return base::Fail(Superseded());
  Replaced out;
  // The rows this delete takes are the old rows whose links step 14 drops: exactly the ones this
  // save replaced, read by the delete itself rather than by a second look at the source's rows.
  out.old_ids =
      TRY(tx.ClientSourceApp().Delete().Where(clientsourceapp::SourceIDEQ(source_id)).ExecIDs(ctx));

  std::vector<sourceAppIconLink>& links = out.links;
  std::vector<ent::CreateBuilder<ent::ClientSourceAppEntity>> batch;
  std::vector<int64_t> batch_images;  // the stored image each row of the batch shows, or 0
  batch.reserve(kInsertBatch);
  batch_images.reserve(kInsertBatch);
  auto insert = [&]() -> base::Status {
    std::vector<int64_t> ids = TRY(tx.ClientSourceApp().CreateBulk(std::move(batch)).SaveIDs(ctx));
    for (size_t i = 0; i < ids.size(); ++i) {
      if (batch_images[i] > 0) links.push_back({ids[i], batch_images[i]});
    }
    batch.clear();
    batch_images.clear();
    return base::Ok();
  };
  int64_t count = 0, installable = 0;
  size_t next_icon = 0;
  TRY(in.fetched->apps.ForEach([&](feedApp& app) -> base::Status {
    size_t number = static_cast<size_t>(count++);
    const std::vector<settledIcon>& icons = *in.icons;
    if (next_icon < icons.size() && icons[next_icon].app == number) {
      app.IconURL = icons[next_icon].url;
      app.IconOriginURL = icons[next_icon].origin;
      ++next_icon;
    } else {
      app.IconOriginURL = sourceIconOrigin(in.source->URL, app.IconURL).origin;
    }
    if (app.LatestVersion && !app.LatestVersion->DownloadURL.empty()) ++installable;
    if (app.CategoryID && !in.category_ids.contains(*app.CategoryID)) app.CategoryID.reset();
    sourceAppCacheRow row = TRY(buildSourceAppCacheRow(std::move(app)));
    batch_images.push_back(
        assetdata::AssetIDFromURL(assetdata::kClientAssetPrefix, row.IconURL).value_or(0));
    batch.push_back(sourceAppCreateBuilder(tx, source_id, std::move(row)));
    if (batch.size() == kInsertBatch) TRY(insert());
    return base::Ok();
  }));
  if (!batch.empty()) TRY(insert());

  const sourceFeedFetch& f = *in.fetched;
  out.synced_at = base::Now();
  TRY(tx.ClientSource()
          .UpdateOneID(source_id)
          .SetLastSync(out.synced_at)
          .ClearLastError()
          .ClearLastErrorCode()
          .SetLastAppCount(count)
          .SetLastInstallableCount(installable)
          .SetLastEtag("")
          .SetGroupCodesJSON(KeptGroupCodesJSON(current.GroupCodesJSON, f.invalidCodes))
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
              KeptMirrorID(f.mirrors, current.DefaultDownloadMirrorID, mirror::kKindDownload))
          .SetDefaultRawMirrorID(
              KeptMirrorID(f.mirrors, current.DefaultRawMirrorID, mirror::kKindRaw))
          .Exec(ctx));
  return out;
}

// 13.-16., after the commit: under the service's context, not the caller's, so that a caller
// who leaves never leaves committed rows without their links.
base::Result<SourceDTO> FinishCommitted(Server& s, clientAssetPins& pins,
                                        const ent::ClientSource& source,
                                        const sourceFeedFetch& fetched, const Replaced& committed) {
  const base::Context ctx = sqlite::WithoutFileMap(s.serviceCtx);
  s.appListing->Refresh(ctx, *s.db);

  // 13. The new rows' links, made before the old rows' links go, so an image both show stays.
  TRY(linkClientSourceAppIcons(s, ctx, committed.links));
  pins.Release();
  // 14. The links of the rows this save replaced, by their ids, and the images left without a
  // link. Other sources' links and rows are not read: links whose row an interrupted save left
  // behind go with the start's pass (cleanupClientAssetStore).
  TRY(deleteClientAssetLinksForOwnerIDs(s, ctx, kSourceAppOwnerType, committed.old_ids));
  // 15. The entity tag, last, and only on the row as the commit left it: the request it was
  // written with (the fetch's, which the transaction found, less the refused codes), no tag, and
  // this commit's last sync time. An edit since then (of the URL, password or codes, which empties
  // the tag) sends another request, which must not ask with this catalogue's tag; a later save's
  // commit holds other rows, which this catalogue's tag must not stand for. The catalogue stays
  // saved, and the source answers as it stands.
  ent::ClientSource written = source;
  written.GroupCodesJSON = KeptGroupCodesJSON(source.GroupCodesJSON, fetched.invalidCodes);
  auto tag = s.db->ClientSource().UpdateOneID(source.ID);
  whileFetchKeyHolds(tag, written)
      .Where(ent::clientsource::LastEtagEQ(""), ent::clientsource::LastSyncEQ(committed.synced_at))
      .SetLastEtag(base::Trim(fetched.etag));
  auto saved = tag.Save(ctx);
  if (!saved && ent::IsNotFound(saved.error())) saved = s.db->ClientSource().Get(ctx, source.ID);
  if (!saved) return base::Fail(saved.error());
  return sourceDTO(*saved);
}

}  // namespace

base::Time sourceAppUpdatedAt(std::string_view text) {
  auto t = base::ParseRFC3339(base::TrimSpace(text));
  if (!t) return base::Time::FromUnix(0);
  return t->UTC();
}

base::Result<sourceAppCacheRow> buildSourceAppCacheRow(feedApp app) {
  sourceAppCacheRow row;
  // Versions first: a catalogue that lists none offers its latest version alone.
  if (app.LatestVersion) row.LatestVersionJSON = catalogmeta::EncodeVersionDTO(*app.LatestVersion);
  if (!app.Versions.empty()) {
    row.VersionsJSON = catalogmeta::EncodeVersionDTOs(app.Versions);
  } else if (app.LatestVersion) {
    row.VersionsJSON = catalogmeta::EncodeVersionDTOs({*app.LatestVersion});
  }
  row.ExternalID = std::to_string(app.ID);
  row.PackageID = std::move(app.PackageID);
  row.Name = std::move(app.Name);
  row.NameI18nJSON = catalogmeta::EncodeLocalizedText(app.NameI18n);
  row.Slug = std::move(app.Slug);
  row.Summary = std::move(app.Summary);
  row.SummaryI18nJSON = catalogmeta::EncodeLocalizedText(app.SummaryI18n);
  row.DescriptionI18nJSON = catalogmeta::EncodeLocalizedText(app.DescriptionI18n);
  row.Author = base::Trim(app.Author);
  row.Homepage = base::Trim(app.Homepage);
  row.License = base::Trim(app.License);
  row.MinOSVersion = base::Trim(app.MinOSVersion);
  row.CategoryID = app.CategoryID;
  row.Category = std::move(app.Category);
  row.CategoryI18nJSON = catalogmeta::EncodeLocalizedText(app.CategoryI18n);
  row.IconURL = std::move(app.IconURL);
  row.IconOriginURL = std::move(app.IconOriginURL);
  row.InstallProtected = app.InstallProtected;
  row.CommentsEnabled = app.CommentsEnabled.value_or(true);
  row.OutdatedMarks = app.OutdatedMarks;
  row.ScreenshotsJSON = catalogmeta::EncodeScreenshots(app.Screenshots);
  row.UpdatedAt = sourceAppUpdatedAt(app.UpdatedAt);
  return row;
}

ent::CreateBuilder<ent::ClientSourceAppEntity> sourceAppCreateBuilder(const ent::Tx& tx,
                                                                      int64_t source_id,
                                                                      sourceAppCacheRow row) {
  auto b = tx.ClientSourceApp().Create();
  b.SetSourceID(source_id)
      .SetExternalID(std::move(row.ExternalID))
      .SetPackageID(std::move(row.PackageID))
      .SetName(std::move(row.Name))
      .SetNameI18nJSON(std::move(row.NameI18nJSON))
      .SetSlug(std::move(row.Slug))
      .SetSummary(std::move(row.Summary))
      .SetSummaryI18nJSON(std::move(row.SummaryI18nJSON))
      .SetDescriptionI18nJSON(std::move(row.DescriptionI18nJSON))
      .SetAuthor(std::move(row.Author))
      .SetHomepage(std::move(row.Homepage))
      .SetLicense(std::move(row.License))
      .SetMinOsVersion(std::move(row.MinOSVersion))
      .SetCategory(std::move(row.Category))
      .SetCategoryI18nJSON(std::move(row.CategoryI18nJSON))
      .SetIconURL(std::move(row.IconURL))
      .SetIconOriginURL(std::move(row.IconOriginURL))
      .SetInstallProtected(row.InstallProtected)
      .SetCommentsEnabled(row.CommentsEnabled)
      .SetOutdatedMarks(row.OutdatedMarks)
      .SetScreenshotsJSON(std::move(row.ScreenshotsJSON))
      .SetLatestVersionJSON(std::move(row.LatestVersionJSON))
      .SetVersionsJSON(std::move(row.VersionsJSON))
      .SetUpdatedAt(row.UpdatedAt);
  if (row.CategoryID) b.SetCategoryID(*row.CategoryID);
  return b;
}

base::Result<SourceDTO> saveSourceApps(Server& s, const base::Context& caller_ctx,
                                       const ent::ClientSource& source, sourceFeedFetch fetched) {
  // A save reads much of the database file once (indexes over every source's apps, the image
  // store, the icon links): through SQLite's page cache, not its map of the file, which would
  // keep every page read resident in the service, more with each source the store holds.
  const base::Context ctx = sqlite::WithoutFileMap(caller_ctx);
  // From settling the icons until the new rows are linked, no image clean-up may delete an image
  // that this save is about to link: each is pinned as it is chosen. The pins keep no clean-up
  // waiting, and go with the save whichever way it ends.
  clientAssetPins pins = newClientAssetPins(s);

  // A catalogue of a request the source no longer sends stores no icons either (checked again
  // inside the transaction, which decides).
  ent::ClientSource current = TRY(s.db->ClientSource().Get(ctx, source.ID));
  if (!sameFetchKey(current, source)) return base::Fail(Superseded());

  // 1.-2. Icons into the image store, outside any transaction, against the old rows.
  std::vector<settledIcon> icons = TRY(SettleIcons(s, ctx, pins, source, fetched.apps));

  // 3. The metadata as the source routines clean it.
  fetched.categories = normalizeSourceCategories(fetched.categories);
  fetched.announcements = normalizeSourceAnnouncements(fetched.announcements);
  fetched.ads = normalizeSourceAds(fetched.ads);
  fetched.clientPolicy =
      normalizeSourceClientPolicy(fetched.clientPolicy.MinVersion, fetched.clientPolicy.Message);
  ReplaceInput in{&source, &fetched, &icons, sourceCategoryIDs(fetched.categories), ""};
  // 5. The mirror list.
  in.mirrors_json = mirror::EncodeEntries(fetched.mirrors);

  // 4., 7.-12. One transaction, the rows built as the apps are read back; a failure inside rolls
  // it back whole.
  ent::Tx tx = TRY(s.db->Tx(ctx));
  auto replaced = ReplaceInTx(ctx, tx, in);
  if (!replaced) {
    (void)tx.Rollback();
    return base::Fail(replaced.error());
  }
  // Once committed, the save runs to its end whoever still waits for it; only the service's
  // close may cut it, and one that has begun admits no new commit.
  workInFlight::Token finishing = s.committedSaves.Begin();
  if (!finishing) {
    (void)tx.Rollback();
    return base::Fail(base::ErrorKind::Canceled, "the service is stopping");
  }
  TRY(tx.Commit());
  fetched.apps.Release();
  return FinishCommitted(s, pins, source, fetched, *replaced);
}

}  // namespace clientserver
