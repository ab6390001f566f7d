#include "clientserver/sources/source_handlers.hpp"

#include <boost/json/object.hpp>

#include "applisting/app_listing.hpp"
#include "base/try.hpp"
#include "clientserver/assets/asset_links.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "clientserver/sources/source_input.hpp"
#include "clientserver/sources/sources.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

namespace clientsource = ent::clientsource;
namespace clientsourceapp = ent::clientsourceapp;

namespace {

apiAnswer SourceAnswer(int status, const ent::ClientSource& source) {
  return {status, boost::json::object{{"source", sourceDTO(source).ToJSON()}}};
}

// A failed save: 409 "SOURCE_EXISTS" for a URL the user already has, else the given error.
apiError SaveFailure(const base::Error& e, apiError otherwise) {
  if (ent::IsConstraintError(e)) return {409, "SOURCE_EXISTS", "Source URL already exists"};
  return otherwise;
}

// The user's source with this id: 404 "SOURCE_NOT_FOUND" when there is none (another user's
// included), 500 "SOURCE_LOAD_FAILED" when the read fails.
apiResult<ent::ClientSource> LoadUserSource(const base::Context& ctx, const ent::EntityClients& db,
                                            const http::Request& r, int64_t id) {
  auto source = db.ClientSource()
                    .Query()
                    .Where(clientsource::IDEQ(id), clientsource::UserIDEQ(currentUserID(r)))
                    .Only(ctx);
  if (source) return std::move(*source);
  if (ent::IsNotFound(source.error())) return apiFail(404, "SOURCE_NOT_FOUND", "Source not found");
  return apiFail(500, "SOURCE_LOAD_FAILED", "Could not load source");
}

// The delete's steps inside the caller's transaction: the source, its cached apps and their icon
// links. Returns the ids of the images those links named.
apiResult<std::vector<int64_t>> DeleteSource(const base::Context& ctx, const ent::Tx& tx,
                                             const http::Request& r, int64_t id) {
  const apiError apps_load_failed{500, "SOURCE_DELETE_FAILED", "Could not load source apps"};
  const apiError apps_delete_failed{500, "SOURCE_DELETE_FAILED", "Could not delete source apps"};
  const apiError delete_failed{500, "SOURCE_DELETE_FAILED", "Could not delete source"};
  ent::ClientSource source = TRY(LoadUserSource(ctx, tx, r, id));
  std::vector<int64_t> app_ids = TRY(
      failAs(tx.ClientSourceApp().Query().Where(clientsourceapp::SourceIDEQ(source.ID)).IDs(ctx),
             apps_load_failed));
  TRY(failAs(tx.ClientSourceApp().Delete().Where(clientsourceapp::SourceIDEQ(source.ID)).Exec(ctx),
             apps_delete_failed));
  TRY(failAs(tx.ClientSource().DeleteOneID(source.ID).Exec(ctx), delete_failed));
  return failAs(deleteClientAssetLinks(ctx, tx, kSourceAppOwnerType, app_ids), apps_delete_failed);
}

}  // namespace

apiResponse handleListSources(Server& s, http::Request& r) {
  std::vector<ent::ClientSource> rows =
      TRY(failAs(s.db->ClientSource()
                     .Query()
                     .Where(clientsource::UserIDEQ(currentUserID(r)))
                     .Order(ent::Desc(clientsource::FieldUpdatedAt))
                     .All(r.ctx),
                 {500, "SOURCE_LIST_FAILED", "Could not list sources"}));
  boost::json::object body;
  body["sources"] =
      jsonx::ArrayOf(rows, [](const ent::ClientSource& src) { return sourceDTO(src).ToJSON(); });
  return apiAnswer{200, std::move(body)};
}

apiResponse handleCreateSource(Server& s, http::Request& r) {
  SourceInput in = TRY(readSourceInput(r));
  TRY(validateSourceURL(s, r, in.URL));
  if (!in.DefaultDownloadMirrorID.empty() || !in.DefaultRawMirrorID.empty()) {
    return apiFail(422, "VALIDATION_ERROR",
                   "Default mirror is not available until the source has been synced");
  }
  auto create = s.db->ClientSource()
                    .Create()
                    .SetUserID(currentUserID(r))
                    .SetName(in.Name)
                    .SetURL(in.URL)
                    .SetPassword(in.Password.value_or(""))
                    .SetGroupCodesJSON(encodeStringSlice(in.GroupCodes))
                    .SetChatEnabled(in.ChatEnabled.value_or(true));
  if (in.AdsPreference) create.SetAdsPreference(*in.AdsPreference);
  auto saved = create.Save(r.ctx);
  if (!saved) {
    return apiFail(
        SaveFailure(saved.error(), {500, "SOURCE_CREATE_FAILED", "Could not create source"}));
  }
  return SourceAnswer(201, *saved);
}

apiResponse handleUpdateSource(Server& s, http::Request& r) {
  int64_t id = TRY(pathID(r));
  SourceInput in = TRY(readSourceInput(r));
  TRY(validateSourceURL(s, r, in.URL));
  ent::ClientSource source = TRY(LoadUserSource(r.ctx, *s.db, r, id));
  if (!sourceHasMirrorKind(source, in.DefaultDownloadMirrorID, "download")) {
    return apiFail(422, "VALIDATION_ERROR",
                   "Default download mirror is not available from this source");
  }
  if (!sourceHasMirrorKind(source, in.DefaultRawMirrorID, "raw")) {
    return apiFail(422, "VALIDATION_ERROR", "Default raw mirror is not available from this source");
  }
  // A body without a password keeps the stored one.
  std::string password = in.Password.value_or(source.Password);
  bool codes_unchanged =
      sameSourceGroupCodes(decodeStringSlice(source.GroupCodesJSON), in.GroupCodes);
  bool url_changed = source.URL != in.URL;
  bool password_changed = source.Password != password;

  auto update = s.db->ClientSource()
                    .UpdateOneID(source.ID)
                    .SetName(in.Name)
                    .SetURL(in.URL)
                    .SetPassword(password)
                    .SetGroupCodesJSON(encodeStringSlice(in.GroupCodes))
                    .SetDefaultDownloadMirrorID(in.DefaultDownloadMirrorID)
                    .SetDefaultRawMirrorID(in.DefaultRawMirrorID)
                    .SetChatEnabled(in.ChatEnabled.value_or(source.ChatEnabled));
  if (in.AdsPreference) update.SetAdsPreference(*in.AdsPreference);
  // The next sync must fetch the whole catalogue again when what it is fetched with changed;
  // the groups and refused codes it reports are refilled by that sync.
  if (url_changed || password_changed || !codes_unchanged) update.SetLastEtag("");
  if (url_changed || !codes_unchanged) {
    update.SetGroupNamesJSON("").SetLastInvalidGroupCodesJSON("");
  }
  auto saved = update.Save(r.ctx);
  if (!saved) {
    return apiFail(
        SaveFailure(saved.error(), {500, "SOURCE_UPDATE_FAILED", "Could not update source"}));
  }
  return SourceAnswer(200, *saved);
}

apiResponse handleDeleteSource(Server& s, http::Request& r) {
  int64_t id = TRY(pathID(r));
  // The source, its cached apps and their icon links go together or not at all.
  ent::Tx tx = TRY(failAs(s.db->Tx(r.ctx), {500, "SOURCE_LOAD_FAILED", "Could not load source"}));
  auto images = DeleteSource(r.ctx, tx, r, id);
  if (!images) {
    (void)tx.Rollback();
    return apiFail(images.error());
  }
  TRY(failAs(tx.Commit(), {500, "SOURCE_DELETE_FAILED", "Could not delete source"}));
  s.appListing->Refresh(r.ctx, *s.db);
  // The images that no link uses any more go after the commit; the source is gone whatever
  // becomes of them, and one left behind goes with a later clean-up that finds it unlinked.
  (void)cleanupClientAssetIDs(s, r.ctx, *images);
  return apiAnswer{200, boost::json::object{{"ok", true}}};
}

}  // namespace clientserver
