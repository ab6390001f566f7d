// The sources API: list, create, update and delete of the requesting user's sources.
#include "clientserver/sources.hpp"

#include <boost/json/array.hpp>

#include "base/strings.hpp"
#include "clientserver/respond.hpp"
#include "clientserver/server.hpp"
#include "clientserver/source_input.hpp"
#include "clientserver/user.hpp"
#include "ent/errors.hpp"
#include "jsonx/request_body.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

namespace clientsource = ent::clientsource;
namespace clientsourceapp = ent::clientsourceapp;

namespace {
// Owner type of the icon links of cached apps.
constexpr std::string_view kSourceAppOwnerType = "source_app";
}  // namespace

// ---- mirrors ----

std::vector<sourceMirrorEntry> decodeSourceMirrors(std::string_view text) {
  // Bad text is no error: blank text, broken JSON or a value other than an array gives an empty
  // list, so a bad column costs the mirrors and not the whole source.
  std::vector<sourceMirrorEntry> out;
  if (base::TrimSpace(text).empty()) return out;
  auto v = jsonx::ParseValue(text);
  if (!v || !v->is_array()) return out;
  for (const auto& e : v->get_array()) {
    // An entry that is not an object is dropped, but an object without usable members is kept as
    // an entry of empty texts.
    if (!e.is_object()) continue;
    sourceMirrorEntry m;
    for (const auto& member : e.get_object()) {
      // A member of another type counts as missing: {"id": 7, "name": "A"} gives an empty ID and
      // the name "A".
      if (!member.value().is_string()) continue;
      std::string_view key(member.key().data(), member.key().size());
      const auto& s = member.value().get_string();
      std::string value(s.data(), s.size());
      // Keys match without regard to ASCII case, and a later match overwrites an earlier one. The
      // value is moved at most once, because a key can equal only one of the four names.
      if (base::EqualFoldASCII(key, "id")) m.ID = std::move(value);
      if (base::EqualFoldASCII(key, "kind")) m.Kind = std::move(value);
      if (base::EqualFoldASCII(key, "name")) m.Name = std::move(value);
      if (base::EqualFoldASCII(key, "url")) m.URL = std::move(value);
    }
    out.push_back(std::move(m));
  }
  return out;
}

bool sourceHasMirrorKind(const ent::ClientSource& source, std::string_view id,
                         std::string_view kind) {
  std::string_view want = base::TrimSpace(id);
  // An empty id means that no default mirror is chosen, which is allowed for either kind, even
  // when the source has no mirrors.
  if (want.empty()) return true;
  for (const sourceMirrorEntry& m : decodeSourceMirrors(source.MirrorsJSON)) {
    // The first entry with this id decides. If an id is listed as "raw" and then again as
    // "download", asking for "download" gives false.
    if (m.ID == want) return m.Kind == kind;
  }
  return false;
}

// ---- the API form ----

boost::json::object SourceDTO::ToJSON() const {
  auto objects = [](const auto& items) {
    return jsonx::ArrayOf(items, [](const auto& item) { return item.ToJSON(); });
  };
  boost::json::object o;
  o["id"] = ID;
  o["name"] = Name;
  o["url"] = URL;
  // The answer carries an empty text in place of the password, and hasPassword tells whether one
  // is stored. A client that sends this empty text back in an update clears the password; to keep
  // it, the member must be left out or null.
  o["password"] = "";
  o["hasPassword"] = HasPassword;
  o["defaultDownloadMirrorId"] = DefaultDownloadMirrorID;
  o["defaultRawMirrorId"] = DefaultRawMirrorID;
  if (!GroupCodes.empty()) o["groupCodes"] = jsonx::StringArray(GroupCodes);
  if (!Groups.empty()) o["groups"] = objects(Groups);
  if (!Categories.empty()) o["categories"] = objects(Categories);
  if (!Announcements.empty()) o["announcements"] = objects(Announcements);
  if (!Ads.empty()) o["ads"] = objects(Ads);
  o["clientPolicy"] = ClientPolicy.ToJSON();
  if (!LastInvalidGroupCodes.empty()) {
    o["lastInvalidGroupCodes"] = jsonx::StringArray(LastInvalidGroupCodes);
  }
  // Sent as an array even when empty, unlike the lists above, which are left out.
  o["githubMirrors"] = jsonx::ArrayOf(GitHubMirrors, [](const sourceMirrorEntry& m) {
    return boost::json::object{{"id", m.ID}, {"kind", m.Kind}, {"name", m.Name}, {"url", m.URL}};
  });
  o["chatAvailable"] = ChatAvailable;
  o["chatEnabled"] = ChatEnabled;
  o["adsPreference"] = AdsPreference;
  if (LastSync) o["lastSync"] = base::FormatRFC3339Nano(*LastSync);
  jsonx::PutIfNotEmpty(o, "lastError", LastError);
  jsonx::PutIfNotEmpty(o, "lastErrorCode", LastErrorCode);
  o["lastAppCount"] = LastAppCount;
  o["lastInstallableCount"] = LastInstallableCount;
  return o;
}

SourceDTO sourceDTO(const ent::ClientSource& s) {
  SourceDTO d;
  d.ID = s.ID;
  d.Name = s.Name;
  d.URL = s.URL;
  // Only the fact that a password exists is copied, so the text does not enter the DTO.
  d.HasPassword = !s.Password.empty();
  d.DefaultDownloadMirrorID = s.DefaultDownloadMirrorID;
  d.DefaultRawMirrorID = s.DefaultRawMirrorID;
  d.GroupCodes = decodeStringSlice(s.GroupCodesJSON);
  d.Groups = decodeSourceGroups(s.GroupNamesJSON);
  d.Categories = decodeSourceCategories(s.CategoriesJSON);
  d.Announcements = decodeSourceAnnouncements(s.AnnouncementsJSON);
  d.Ads = decodeSourceAds(s.AdsJSON);
  d.ClientPolicy = normalizeSourceClientPolicy(s.MinClientVersion, s.MinClientVersionMessage);
  d.LastInvalidGroupCodes = decodeStringSlice(s.LastInvalidGroupCodesJSON);
  d.GitHubMirrors = decodeSourceMirrors(s.MirrorsJSON);
  d.ChatAvailable = s.ChatAvailable;
  d.ChatEnabled = s.ChatEnabled;
  // Any stored preference other than the enabled and disabled values, an empty one included, is
  // shown as unset, so clients need to handle just three values.
  const std::string& pref = s.AdsPreference;
  d.AdsPreference =
      (pref == clientsource::AdsPreferenceEnabled || pref == clientsource::AdsPreferenceDisabled)
          ? pref
          : std::string(clientsource::AdsPreferenceUnset);
  if (s.LastSync) d.LastSync = s.LastSync;
  // A null error column becomes "", which ToJSON then leaves out.
  d.LastError = s.LastError.value_or("");
  d.LastErrorCode = s.LastErrorCode.value_or("");
  d.LastAppCount = s.LastAppCount;
  d.LastInstallableCount = s.LastInstallableCount;
  return d;
}

namespace {

void writeSource(http::ResponseWriter& w, int status, const ent::ClientSource& s) {
  boost::json::object body;
  body["source"] = sourceDTO(s).ToJSON();
  writeJSON(w, status, body);
}

}  // namespace

// ---- handlers ----

void Server::handleListSources(http::ResponseWriter& w, http::Request& r) {
  // The user condition keeps the sources of other users out of the list; the most recently updated
  // source comes first.
  auto rows = db().ClientSource()
                  .Query()
                  .Where(clientsource::UserIDEQ(currentUserID(r)))
                  .Order(ent::Desc(clientsource::FieldUpdatedAt))
                  .All(r.ctx);
  if (!rows) {
    writeError(w, 500, "SOURCE_LIST_FAILED", "Could not list sources");
    return;
  }
  boost::json::object body;
  body["sources"] =
      jsonx::ArrayOf(*rows, [](const ent::ClientSource& s) { return sourceDTO(s).ToJSON(); });
  writeJSON(w, 200, body);
}

void Server::handleCreateSource(http::ResponseWriter& w, http::Request& r) {
  auto in = readSourceInput(w, r);
  if (!in) return;
  if (!validateSourceURL(w, r, in->URL)) return;
  // Mirror ids can only be checked against a synced mirror list, which a new source does not have
  // yet, so any default is refused here.
  if (!in->DefaultDownloadMirrorID.empty() || !in->DefaultRawMirrorID.empty()) {
    writeError(w, 422, "VALIDATION_ERROR",
               "Default mirror is not available until the source has been synced");
    return;
  }
  // Members left out of the body get their create values here: an empty password, and chat
  // switched on unless the body says false.
  auto create = db().ClientSource()
                    .Create()
                    .SetUserID(currentUserID(r))
                    .SetName(in->Name)
                    .SetURL(in->URL)
                    .SetPassword(in->Password.value_or(""))
                    .SetGroupCodesJSON(encodeStringSlice(in->GroupCodes))
                    .SetChatEnabled(in->ChatEnabled.value_or(true));
  // A preference left out of the body is not set at all, instead of being written as an empty
  // text.
  if (in->AdsPreference) create.SetAdsPreference(*in->AdsPreference);
  auto saved = create.Save(r.ctx);
  if (!saved) {
    // There is no look-up for an existing URL before the insert; a duplicate shows up as this
    // constraint error and gets 409 instead of 500.
    if (ent::IsConstraintError(saved.error())) {
      writeError(w, 409, "SOURCE_EXISTS", "Source URL already exists");
    } else {
      writeError(w, 500, "SOURCE_CREATE_FAILED", "Could not create source");
    }
    return;
  }
  writeSource(w, 201, *saved);
}

void Server::handleUpdateSource(http::ResponseWriter& w, http::Request& r) {
  auto id = pathID(w, r);
  if (!id) return;
  auto in = readSourceInput(w, r);
  if (!in) return;
  if (!validateSourceURL(w, r, in->URL)) return;
  // Matching id and user together makes another user's source look like a missing one: both give
  // 404.
  auto source = db().ClientSource()
                    .Query()
                    .Where(clientsource::IDEQ(*id), clientsource::UserIDEQ(currentUserID(r)))
                    .Only(r.ctx);
  if (!source) {
    if (ent::IsNotFound(source.error())) {
      writeError(w, 404, "SOURCE_NOT_FOUND", "Source not found");
    } else {
      writeError(w, 500, "SOURCE_LOAD_FAILED", "Could not load source");
    }
    return;
  }
  // Checked against the mirror list stored now, even when the same request changes the URL. The
  // kind must fit too: a mirror listed as "raw" is refused as the download default.
  if (!sourceHasMirrorKind(*source, in->DefaultDownloadMirrorID, "download")) {
    writeError(w, 422, "VALIDATION_ERROR",
               "Default download mirror is not available from this source");
    return;
  }
  if (!sourceHasMirrorKind(*source, in->DefaultRawMirrorID, "raw")) {
    writeError(w, 422, "VALIDATION_ERROR", "Default raw mirror is not available from this source");
    return;
  }
  // A body without a password keeps the stored one.
  std::string password = in->Password.value_or(source->Password);
  // The stored row is compared with the cleaned body, so a URL that differs only by a trailing "/"
  // on its path is no change and does not force a full fetch.
  bool codes_unchanged =
      sameSourceGroupCodes(decodeStringSlice(source->GroupCodesJSON), in->GroupCodes);
  bool url_changed = source->URL != in->URL;
  bool password_changed = source->Password != password;

  // An empty mirror id clears the stored default, because both ids are written as sent, while a
  // missing chat member keeps the stored choice.
  auto update = db().ClientSource()
                    .UpdateOneID(source->ID)
                    .SetName(in->Name)
                    .SetURL(in->URL)
                    .SetPassword(password)
                    .SetGroupCodesJSON(encodeStringSlice(in->GroupCodes))
                    .SetDefaultDownloadMirrorID(in->DefaultDownloadMirrorID)
                    .SetDefaultRawMirrorID(in->DefaultRawMirrorID)
                    .SetChatEnabled(in->ChatEnabled.value_or(source->ChatEnabled));
  if (in->AdsPreference) update.SetAdsPreference(*in->AdsPreference);
  // The next sync must fetch the whole catalogue again when what it is fetched with changed;
  // the groups and refused codes it reports are refilled by that sync.
  if (url_changed || password_changed || !codes_unchanged) update.SetLastEtag("");
  // A new password alone resets only the etag. The group names and refused codes belong to the URL
  // and the codes, so they are cleared when one of those changes.
  if (url_changed || !codes_unchanged) {
    update.SetGroupNamesJSON("").SetLastInvalidGroupCodesJSON("");
  }
  auto saved = update.Save(r.ctx);
  if (!saved) {
    // Moving the source to a URL that is already taken is caught here by the database, as on
    // create.
    if (ent::IsConstraintError(saved.error())) {
      writeError(w, 409, "SOURCE_EXISTS", "Source URL already exists");
    } else {
      writeError(w, 500, "SOURCE_UPDATE_FAILED", "Could not update source");
    }
    return;
  }
  writeSource(w, 200, *saved);
}

void Server::handleDeleteSource(http::ResponseWriter& w, http::Request& r) {
  auto id = pathID(w, r);
  if (!id) return;
  const base::Context& ctx = r.ctx;
  // The source, its cached apps and their icon links go together or not at all.
  auto tx = db().Tx(ctx);
  if (!tx) {
    writeError(w, 500, "SOURCE_LOAD_FAILED", "Could not load source");
    return;
  }
  // For failures after the transaction is open: it rolls back first, then answers. It does not
  // leave the handler, so each use needs its own return.
  auto fail = [&](int status, std::string_view code, std::string_view message) {
    (void)tx->Rollback();
    writeError(w, status, code, message);
  };
  // This query is the ownership check. The deletes below go by source->ID alone and rely on it
  // having matched the requesting user.
  auto source = tx->ClientSource()
                    .Query()
                    .Where(clientsource::IDEQ(*id), clientsource::UserIDEQ(currentUserID(r)))
                    .Only(ctx);
  if (!source) {
    if (ent::IsNotFound(source.error())) {
      fail(404, "SOURCE_NOT_FOUND", "Source not found");
    } else {
      fail(500, "SOURCE_LOAD_FAILED", "Could not load source");
    }
    return;
  }
  // The ids must be read before the apps are deleted: the icon links are found by them in the last
  // step, when the app rows can no longer supply them.
  auto app_ids =
      tx->ClientSourceApp().Query().Where(clientsourceapp::SourceIDEQ(source->ID)).IDs(ctx);
  if (!app_ids) {
    fail(500, "SOURCE_DELETE_FAILED", "Could not load source apps");
    return;
  }
  // Apps go before their source, so at no step does an app row point to a source already deleted.
  // Only an error counts here; the number of deleted rows is not looked at.
  if (auto n =
          tx->ClientSourceApp().Delete().Where(clientsourceapp::SourceIDEQ(source->ID)).Exec(ctx);
      !n) {
    fail(500, "SOURCE_DELETE_FAILED", "Could not delete source apps");
    return;
  }
  if (auto st = tx->ClientSource().DeleteOneID(source->ID).Exec(ctx); !st) {
    fail(500, "SOURCE_DELETE_FAILED", "Could not delete source");
    return;
  }
  // The ids gathered above name the links to remove. A failure here still undoes both earlier
  // deletes, because nothing has been committed.
  if (auto st = deleteClientAssetLinksForOwnerIDs(ctx, *tx, kSourceAppOwnerType, *app_ids); !st) {
    fail(500, "SOURCE_DELETE_FAILED", "Could not delete source apps");
    return;
  }
  // The deletes take effect only with this commit, so {"ok": true} is written after it and a
  // failed commit gets the delete error.
  if (auto st = tx->Commit(); !st) {
    writeError(w, 500, "SOURCE_DELETE_FAILED", "Could not delete source");
    return;
  }
  writeJSON(w, 200, boost::json::object{{"ok", true}});
}

}  // namespace clientserver
