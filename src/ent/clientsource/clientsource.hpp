// ClientSource: one user's subscription to a catalogue server, the metadata its last catalogue
// carried and the outcome of the last fetch. Edge "apps" (one to many) to its cached apps.
#pragma once

#include <array>
#include <unordered_map>

#include "base/try.hpp"
#include "ent/clientsourceapp/clientsourceapp.hpp"
#include "ent/define.hpp"
#include "ent/entity_client.hpp"

// The catalogue's lists are kept as JSON text in single columns, so SQL conditions don't reach
// into them and a change rewrites the whole value. last_sync, last_error and last_error_code are
// optional, so a source can be stored before it has any fetch outcome. ads_preference has three
// states, which keeps "no choice made" apart from "disabled".
#define ENT_CLIENTSOURCE_FIELDS(F)                                                              \
  F(UserID, user_id, String, Required, NoDefault, NotEmpty)                                     \
  F(Name, name, String, Required, NoDefault, NotEmpty)                                          \
  F(URL, url, String, Required, NoDefault, NotEmpty)                                            \
  F(Password, password, String, Required, Text(""), NoRule)                                     \
  F(DefaultDownloadMirrorID, default_download_mirror_id, String, Required, Text(""), NoRule)    \
  F(DefaultRawMirrorID, default_raw_mirror_id, String, Required, Text(""), NoRule)              \
  F(GroupCodesJSON, group_codes_json, Text, Required, Text(""), NoRule)                         \
  F(GroupNamesJSON, group_names_json, Text, Required, Text(""), NoRule)                         \
  F(LastInvalidGroupCodesJSON, last_invalid_group_codes_json, Text, Required, Text(""), NoRule) \
  F(MirrorsJSON, mirrors_json, Text, Required, Text(""), NoRule)                                \
  F(CategoriesJSON, categories_json, Text, Required, Text(""), NoRule)                          \
  F(AnnouncementsJSON, announcements_json, Text, Required, Text(""), NoRule)                    \
  F(AdsJSON, ads_json, Text, Required, Text(""), NoRule)                                        \
  F(MinClientVersion, min_client_version, String, Required, Text(""), NoRule)                   \
  F(MinClientVersionMessage, min_client_version_message, Text, Required, Text(""), NoRule)      \
  F(ChatAvailable, chat_available, Bool, Required, Bool(false), NoRule)                         \
  F(ChatEnabled, chat_enabled, Bool, Required, Bool(true), NoRule)                              \
  F(AdsPreference, ads_preference, Enum, Required, Text("unset"), EnumOf(kAdsPreferenceValues)) \
  F(LastEtag, last_etag, String, Required, Text(""), NoRule)                                    \
  F(LastSync, last_sync, Time, Optional, NoDefault, NoRule)                                     \
  F(LastError, last_error, String, Optional, NoDefault, NoRule)                                 \
  F(LastErrorCode, last_error_code, Enum, Optional, NoDefault, EnumOf(kLastErrorCodeValues))    \
  F(LastAppCount, last_app_count, Int, Required, Int(0), NoRule)                                \
  F(LastInstallableCount, last_installable_count, Int, Required, Int(0), NoRule)                \
  F(CreatedAt, created_at, Time, Required, Now, NoRule)                                         \
  F(UpdatedAt, updated_at, Time, Required, NowUpdate, NoRule)

namespace ent {

// An empty Apps has two meanings, a source without apps or apps that were not asked for; the flag
// tells them apart, so read through AppsOrErr rather than Apps.
struct ClientSourceEdges {
  std::vector<ClientSourceApp> Apps;
  // Slot 0 stands for "apps", the only edge; it starts false and WithApps sets it.
  std::array<bool, 1> loadedTypes{};
  // The apps when loaded (possibly none); NotLoadedError otherwise.
  base::Result<const std::vector<ClientSourceApp>*> AppsOrErr() const;
};

struct ClientSource {
  int64_t ID = 0;
  ENT_RECORD_MEMBERS(ENT_CLIENTSOURCE_FIELDS)
  ClientSourceEdges Edges;
};

namespace clientsource {
using Entity = ClientSourceEntity;
inline constexpr std::string_view Label = "client_source";
inline constexpr std::string_view Table = "client_sources";
inline constexpr std::string_view EdgeApps = "apps";

using AdsPreference = std::string;
inline constexpr std::string_view AdsPreferenceUnset = "unset";
inline constexpr std::string_view AdsPreferenceEnabled = "enabled";
inline constexpr std::string_view AdsPreferenceDisabled = "disabled";
// Has to agree with the default given for ads_preference in the field list, which spells the value
// out again.
inline constexpr std::string_view DefaultAdsPreference = AdsPreferenceUnset;
inline constexpr std::string_view kAdsPreferenceValues[] = {"unset", "enabled", "disabled"};

using LastErrorCode = std::string;
inline constexpr std::string_view LastErrorCodeAuth = "auth";
inline constexpr std::string_view LastErrorCodeFormat = "format";
inline constexpr std::string_view LastErrorCodeHTTP = "http";
inline constexpr std::string_view LastErrorCodeNetwork = "network";
// The same four spellings as the constants above; LastErrorCodeValidator checks against this
// array, so a new code must be added in both places.
inline constexpr std::string_view kLastErrorCodeValues[] = {"auth", "format", "http", "network"};

ENT_MODULE(ENT_CLIENTSOURCE_FIELDS)
base::Status AdsPreferenceValidator(std::string_view v);
base::Status LastErrorCodeValidator(std::string_view v);

// Sources with at least one cached app that meets the given app predicates. Called with none, it
// asks only that the source has an app.
template <class... P>
::ent::Pred<Entity> HasAppsWith(P... preds) {
  // Takes just the render functions out of the predicates; they run later, when the statement is
  // written, so the closure below owns them.
  std::vector<std::function<void(::ent::SqlWriter&)>> ps{std::move(preds.render)...};
  return {[ps = std::move(ps)](::ent::SqlWriter& w) {
    ::ent::sql::HasChildWith(w, "client_source_apps", "source_id", ps);
  }};
}
}  // namespace clientsource

// D is the query class that inherits this template, which lets WithApps return the query itself
// for chaining.
template <class D>
struct ClientSourceQueryEdges {
  // Eager-loads each source's apps with one extra statement.
  D& WithApps(std::function<void(Query<ClientSourceAppEntity>&)> opt = nullptr);
};

ENT_ENTITY(ClientSource, clientsource::CreateSetters, clientsource::UpdateSetters,
           ClientSourceQueryEdges);

// ---- the edge pair's loaders ----

template <class D>
D& ClientSourceAppCreateEdges<D>::SetSource(const ClientSource& s) & {
  // Copies only the id and keeps no reference to the source, so the source must have been saved
  // before: a new record still has ID 0.
  return static_cast<D&>(*this).SetSourceID(s.ID);
}

template <class D>
D& ClientSourceAppUpdateEdges<D>::SetSource(const ClientSource& s) & {
  return static_cast<D&>(*this).SetSourceID(s.ID);
}

// Not a template, so it is declared here for the loaders and defined once in the .cpp.
base::Error UnexpectedForeignKey(std::string_view text);

// Collects the distinct source ids of the loaded apps, fetches those sources in one query and
// hands each to all of its apps.
template <class D>
D& ClientSourceAppQueryEdges<D>::WithSource(std::function<void(Query<ClientSourceEntity>&)> opt) {
  D& self = static_cast<D&>(*this);
  // The loader groups by SourceID, so the app query has to read that column even if the caller
  // chose only a few.
  self.RequireField("source_id");
  // opt is captured by value because the loader runs after this call has returned.
  self.AddLoader([opt](const base::Context& ctx, const std::shared_ptr<Driver>& drv,
                       std::vector<ClientSourceApp>& apps) -> base::Status {
    std::vector<int64_t> ids;
    std::unordered_map<int64_t, std::vector<ClientSourceApp*>> by_source;
    for (ClientSourceApp& a : apps) {
      // Set before the fetch, so an app whose source doesn't come back gets NotFoundError from
      // SourceOrErr, not NotLoadedError.
      a.Edges.loadedTypes[0] = true;
      // An id is added to the list only when first seen: apps with source ids 7, 7, 9 give ids 7,
      // 9 and two app pointers under 7.
      auto [it, fresh] = by_source.try_emplace(a.SourceID);
      if (fresh) ids.push_back(a.SourceID);
      // The pointers aim into the caller's vector and hold because the loader neither adds nor
      // removes apps.
      it->second.push_back(&a);
    }
    // Without apps there is nothing to ask for, so no statement is sent.
    if (ids.empty()) return base::Ok();
    Query<ClientSourceEntity> q(drv);
    // Conditions the caller adds here narrow the result further; an app whose source they exclude
    // keeps a null Source.
    if (opt) opt(q);
    q.Where(clientsource::IDIn(ids));
    auto sources = TRY(q.All(ctx));
    for (ClientSource& s : sources) {
      auto it = by_source.find(s.ID);
      // A source that was not asked for has no app to go to, so the load fails instead of dropping
      // it silently.
      if (it == by_source.end()) {
        return base::Fail(UnexpectedForeignKey("unexpected foreign-key \"source_id\" returned " +
                                               std::to_string(s.ID)));
      }
      // All apps of a source share this one object, so a change made through one app's edge shows
      // in the others, and it lives as long as the last of them. The id is looked up before the
      // record is moved from.
      auto shared = std::make_shared<ClientSource>(std::move(s));
      for (ClientSourceApp* a : it->second) a->Edges.Source = shared;
    }
    return base::Ok();
  });
  return self;
}

// Fetches the apps of all loaded sources in one query and deals them out by source_id. It doesn't
// fill the apps' own Source edge, so SourceOrErr on them still reports it as not loaded unless opt
// loads it.
template <class D>
D& ClientSourceQueryEdges<D>::WithApps(std::function<void(Query<ClientSourceAppEntity>&)> opt) {
  D& self = static_cast<D&>(*this);
  self.AddLoader([opt](const base::Context& ctx, const std::shared_ptr<Driver>& drv,
                       std::vector<ClientSource>& sources) -> base::Status {
    std::vector<int64_t> ids;
    std::unordered_map<int64_t, ClientSource*> by_id;
    for (ClientSource& s : sources) {
      // Marks the source even if no app follows, so AppsOrErr then returns an empty list, not an
      // error.
      s.Edges.loadedTypes[0] = true;
      // Keeps a list that was already filled from getting the same apps twice.
      s.Edges.Apps.clear();
      ids.push_back(s.ID);
      by_id[s.ID] = &s;
    }
    Query<ClientSourceAppEntity> q(drv);
    if (opt) opt(q);
    // Comes after opt, so that a choice of columns made there still includes source_id, which the
    // matching below needs.
    q.RequireField("source_id");
    // With conditions from opt the lists are partial, yet they count as loaded; AppsOrErr can't
    // show that apps were left out.
    q.Where(clientsourceapp::SourceIDIn(ids));
    auto apps = TRY(q.All(ctx));
    for (ClientSourceApp& a : apps) {
      auto it = by_id.find(a.SourceID);
      if (it == by_id.end()) {
        return base::Fail(
            UnexpectedForeignKey("unexpected referenced foreign-key \"source_id\" returned " +
                                 std::to_string(a.SourceID) + " for node " + std::to_string(a.ID)));
      }
      // Apps are added in the order the query returned them, so an order set in opt holds within
      // each source: rows with source ids 3, 5, 3 give source 3 the first and third row.
      it->second->Edges.Apps.push_back(std::move(a));
    }
    return base::Ok();
  });
  return self;
}

}  // namespace ent
