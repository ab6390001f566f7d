// Catalogue cache replacement: a fetched catalogue replaces a source's cached apps and metadata
// in one transaction. Icons are settled into the image store before it, the new rows linked to
// their images after it, and the new entity tag stored last, so that a replacement cut short
// after its commit leaves the source without a tag and its next fetch unconditional.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/time.hpp"
#include "catalogmeta/feed_app.hpp"
#include "clientserver/server.hpp"
#include "clientserver/sources/sources.hpp"
#include "clientserver/sync/feed_document.hpp"
#include "ent/client.hpp"

namespace clientserver {

// The content of one cached row, built from a feed app after the icon step and the category
// check.
struct sourceAppCacheRow {
  std::string ExternalID;  // the feed app's id in decimal ("0" when none)
  std::string PackageID;
  std::string Name;
  std::string NameI18nJSON;
  std::string Slug;
  std::string Summary;
  std::string SummaryI18nJSON;
  std::string DescriptionI18nJSON;
  std::string Author;        // trimmed
  std::string Homepage;      // trimmed
  std::string License;       // trimmed
  std::string MinOSVersion;  // trimmed
  std::optional<int64_t> CategoryID;
  std::string Category;
  std::string CategoryI18nJSON;
  std::string IconURL;
  std::string IconOriginURL;
  bool InstallProtected = false;
  bool CommentsEnabled = true;  // when the feed app does not say
  int64_t OutdatedMarks = 0;
  std::string ScreenshotsJSON;    // "" when none
  std::string LatestVersionJSON;  // "" when none
  std::string VersionsJSON;       // the versions, else the latest alone, else ""
  base::Time UpdatedAt;           // the catalogue's time for the app, UTC
};

// The row of one feed app (the only failure: writing the version JSON). The app's texts are
// moved into the row.
base::Result<sourceAppCacheRow> buildSourceAppCacheRow(feedApp app);
// An RFC 3339 time (trimmed; fractions optional; zone required) in UTC; anything else gives the
// Unix epoch.
base::Time sourceAppUpdatedAt(std::string_view text);
// A create builder on the transaction's client with every column of the row set (its texts
// moved into the builder).
ent::CreateBuilder<ent::ClientSourceAppEntity> sourceAppCreateBuilder(const ent::Tx& tx,
                                                                      int64_t source_id,
                                                                      sourceAppCacheRow row);

// Replaces the source's cached catalogue by the fetched one. The apps are read back from the
// spool twice, once for the icon step and once for the rows, which are built and inserted 50 at
// a time inside the transaction; the spool is let go after the commit. Every error is returned
// unchanged and nothing of it is recorded on the source. The group codes and default mirror ids
// written are derived from the source row as it stands inside the transaction, so an edit made
// during the sync is kept. A source whose URL, password or group codes have changed since the
// fetch (fetch_key.hpp) is left as it is: the error then carries sourceFetchSuperseded. The
// entity tag is stored only while the source still has the URL, password and codes the
// transaction wrote, no tag, and the last sync time that the transaction wrote: after an edit
// made since the commit the source keeps no tag, so that its next fetch is unconditional, and the
// save answers the source as it stands; after a later save's commit of the same source the tag
// is that save's to store, for its own rows.
// The context ends only what comes before the commit. From the commit on, the save runs to its
// end under the service's context, whoever still waits for it; the service's close waits for it
// and may cut it only when its time is up, and once the close has begun a save that reaches its
// commit rolls back instead ("the service is stopping").
base::Result<SourceDTO> saveSourceApps(Server& s, const base::Context& ctx,
                                       const ent::ClientSource& source, sourceFeedFetch fetched);

}  // namespace clientserver
