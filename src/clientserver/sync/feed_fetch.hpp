// The catalogue feed: one conditional GET of a source's catalogue document, every way the
// exchange can fail classified as a sourceSyncError, the body decoded within its bound and
// normalised into a sourceFeedFetch. Writes nothing; reads only the count of cached rows.
#pragma once

#include <cstdint>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/server.hpp"
#include "clientserver/sync/feed_document.hpp"
#include "ent/clientsource/clientsource.hpp"

namespace clientserver {

// Decoded bytes a catalogue document may hold (64 MiB).
inline constexpr int64_t kMaxFeedBytes = 67108864;

// Fetches and normalises the source's catalogue under the sync deadline (the configuration's
// SyncTimeout, 20 s when zero). The body is read as it arrives and the kept apps go to a spool
// beside the database (feed_spool.hpp), where the save reads them. On failure the error carries
// a sourceSyncError, but for a failure of the spool itself (the service's own disk), which is
// returned as it is:
//   format  "Invalid source URL", "Source returned 304 without a conditional request",
//           "Source feed uses an unsupported content encoding", "Source feed is not valid
//           JSON", "Source feed apps must be an array", or a mirror list's own message;
//   network "Could not reach source" (no answer, or the transfer failing or timing out while
//           the body is read);
//   auth    "Source password is invalid" (401);
//   http    "Source returned HTTP <status>".
// The password travels as the query parameter "password" and as "X-Source-Password", as the
// source servers expect; it is never logged.
base::Result<sourceFeedFetch> fetchSourceApps(Server& s, const base::Context& ctx,
                                              const ent::ClientSource& source);

}  // namespace clientserver
