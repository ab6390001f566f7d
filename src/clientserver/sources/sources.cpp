/*
 * Turns a stored source row into the JSON object that the API answers with, and checks a default
 * mirror id against the row's mirror list. sourceDTO decodes the row's JSON text columns into
 * typed lists, and ToJSON then writes those lists out. Both work only on the row or DTO they are
 * given: they query no database and keep no state between calls.
 */
#include "clientserver/sources/sources.hpp"

#include <boost/json/array.hpp>

#include "base/strings.hpp"
#include "jsonx/request_body.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

namespace clientsource = ent::clientsource;

// ---- mirrors ----

bool sourceHasMirrorKind(const ent::ClientSource& source, std::string_view id,
                         std::string_view kind) {
  // Answered before the list is decoded, so an update can clear a default even when the source
  // offers no mirrors.
  if (base::TrimSpace(id).empty()) return true;
  auto found = mirror::Find(mirror::DecodeEntries(source.MirrorsJSON), id);
  // An id that is listed under another kind fails too: a "raw" mirror sent as the default download
  // mirror makes handleUpdateSource answer 422.
  return found && found->Kind == kind;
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
  o["githubMirrors"] =
      jsonx::ArrayOf(GitHubMirrors, [](const mirror::Entry& m) { return m.ToJSON(); });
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
  // Only the fact that a password is stored crosses into the DTO. An empty one counts as none,
  // which is what a create without a password stores.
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
  d.GitHubMirrors = mirror::DecodeEntries(s.MirrorsJSON);
  d.ChatAvailable = s.ChatAvailable;
  d.ChatEnabled = s.ChatEnabled;
  const std::string& pref = s.AdsPreference;
  // A stored value other than enabled or disabled, an empty one included, is reported as unset, so
  // clients see just three values.
  d.AdsPreference =
      (pref == clientsource::AdsPreferenceEnabled || pref == clientsource::AdsPreferenceDisabled)
          ? pref
          : std::string(clientsource::AdsPreferenceUnset);
  if (s.LastSync) d.LastSync = s.LastSync;
  // A null error and an empty one become the same here, and ToJSON then leaves the key out for
  // both.
  d.LastError = s.LastError.value_or("");
  d.LastErrorCode = s.LastErrorCode.value_or("");
  d.LastAppCount = s.LastAppCount;
  d.LastInstallableCount = s.LastInstallableCount;
  return d;
}

}  // namespace clientserver
