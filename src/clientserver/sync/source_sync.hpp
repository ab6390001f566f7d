// Source sync: the two drivers (one source; all of a user's sources) and the recording of the
// outcomes that do not replace the cache. Each source's sync is one fetch followed by exactly one
// outcome: the failure recorded on the source, the not-modified answer recorded, or the cache
// replaced. Syncs of one source that overlap and would send the same request share that fetch and
// outcome (sync_flight.hpp), whoever asks for them: the API, a sync of all sources or the
// scheduler.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/server.hpp"
#include "clientserver/sources/sources.hpp"
#include "clientserver/sync/sync_error.hpp"
#include "ent/clientsource/clientsource.hpp"

namespace clientserver {

// The counts of a sync of all sources.
struct SyncAllResult {
  int64_t Success = 0;  // "success"
  int64_t Failed = 0;   // "failed"

  boost::json::object ToJSON() const;
};

// Syncs the user's source: "not_found" (404 "Source not found") when the user has no source with
// that id, also when it was deleted while it was being synced; a failed fetch is recorded on the
// source and returned as its sourceSyncError; any other error (the lookup, the service's own
// storage during the fetch, the not-modified update, the cache replacement) is returned unchanged.
// A fetch that failed on the service's storage is not recorded on the source but logged. A sync
// of the source with the same URL, password and group codes already under way is joined and its
// outcome returned; the caller's context ending then ends only this caller's wait (its error is
// returned). An outcome is recorded only while the source still has the URL, password and group
// codes its fetch was sent with, and a not-modified answer only while the cache still has the
// tag the request asked about: a fetch overtaken by an edit answers its own failure, or else the
// source as it stands, and leaves the source to the sync asked for after the edit.
base::Result<SourceDTO> syncSource(Server& s, const base::Context& ctx, int64_t source_id,
                                   std::string_view user_id);

// Syncs every source of the user: up to 4 fetches at a time, then the outcomes one after another
// in listing order on the calling thread. A source takes its place in its flight (sync_flight.hpp)
// only when its fetch is due: a sync of it asked for earlier flies on its own, and one asked for
// while this run holds its fetched catalogue settles that catalogue itself rather than wait for
// this run's save phase. A source whose sync with the same request is already under way is not
// fetched: that sync's outcome is counted, once this run's own outcomes are done. A fetched
// catalogue waits for its save in its spool (feed_spool.hpp), not in memory, and the spool goes
// as soon as the save is done: the sync holds one catalogue's working set at a time.
// A fetch that failed on the service's own storage counts as failed, is logged and is not
// recorded on the source. A source whose catalogue or not-modified answer was not recorded
// because it was edited since its fetch is synced once more, as it then stands, after the other
// outcomes; that sync decides how it counts (failed when its outcome is not recorded either).
// `result` holds the counts so far in every case. Errors: the listing's (counts 0); the context's
// when it ended during the fetches (counts 0, nothing saved or recorded but what another sync of
// the source waits for) or between two saves (the counts so far). A failure of one source is
// counted, never returned.
base::Status syncAllSources(Server& s, const base::Context& ctx, std::string_view user_id,
                            SyncAllResult& result);

// Records a failed fetch of the source, as it was when fetched, on its row (last_error and
// last_error_code; nothing else) while the row still has the URL, password and group codes of
// that fetch, and returns the record. Best effort: a failed or skipped update is ignored.
sourceSyncError recordSourceSyncFailure(Server& s, const base::Context& ctx,
                                        const ent::ClientSource& source, const base::Error& err);

// Records a not-modified answer to a request that asked with `request_etag`: last_sync now, the
// error cleared, last_etag the trimmed tag unless it is blank, while the row still has the URL,
// password and group codes of the fetch and, as its tag, the one the request asked with (the
// answer vouches for nothing else). The update's error is returned: not found also when the row
// has others now. A blank `request_etag` records nothing and fails as the 304 to an
// unconditional request does.
base::Result<SourceDTO> recordSourceNotModified(Server& s, const base::Context& ctx,
                                                const ent::ClientSource& source,
                                                std::string_view request_etag,
                                                std::string_view etag);

}  // namespace clientserver
