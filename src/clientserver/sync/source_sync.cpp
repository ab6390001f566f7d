#include "clientserver/sync/source_sync.hpp"

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/sync/cache_replace.hpp"
#include "clientserver/sync/feed_fetch.hpp"
#include "clientserver/sync/feed_spool.hpp"
#include "clientserver/sync/sync_flight.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {

namespace clientsource = ent::clientsource;

namespace {

// Catalogue fetches of one sync of all sources in flight at once.
constexpr size_t kParallelFetches = 4;

// One source of a sync of all sources: its seat in the source's flight and, when this run leads
// it, what the fetch gave.
struct fetchedSource {
  ent::ClientSource source;
  std::optional<sourceSyncFlights::Seat> seat;
  base::Result<sourceFeedFetch> fetched = base::Fail(base::ErrorKind::Unknown, "not fetched");
};

// The cache replacement, one at a time per source. Syncs of one source share a flight, but one
// that everybody has left may still be saving when the next flight of the source saves: the
// saves wait for each other, so that one save's links, made after its commit, never name rows
// that another save of the source deleted and cleaned up meanwhile.
base::Result<SourceDTO> SaveSerialised(Server& s, const base::Context& ctx,
                                       const ent::ClientSource& source, sourceFeedFetch fetched) {
  base::KeyedMutex::Lock held = s.sourceSaves.Acquire(source.ID);
  return saveSourceApps(s, ctx, source, std::move(fetched));
}

base::Error SourceNotFound() {
  return newSourceSyncError(kSyncErrorNotFound, 404, "Source not found");
}

// A fetch that failed on the service's own storage (the spool beside the database) is no failure
// of the source: it is not recorded on it, and its text, which names the server's paths, goes to
// the log only. The caller counts or answers it as a failure of its own.
bool LocalFetchFailure(const ent::ClientSource& source, const base::Error& err) {
  if (!err.As<feedSpoolFailure>()) return false;
  base::LogLine("catalogue sync of source " + std::to_string(source.ID) + ": " + err.message());
  return true;
}

// The one outcome of a fetch: the failure recorded (and returned as the sourceSyncError stored),
// the not-modified answer recorded, or the catalogue saved.
base::Result<SourceDTO> SettleFetch(Server& s, const base::Context& ctx,
                                    const ent::ClientSource& source,
                                    base::Result<sourceFeedFetch> fetched) {
  if (!fetched) {
    if (LocalFetchFailure(source, fetched.error())) return base::Fail(fetched.error());
    sourceSyncError recorded = recordSourceSyncFailure(s, ctx, source.ID, fetched.error());
    return base::Fail(newSourceSyncError(recorded.code, recorded.status, recorded.message));
  }
  if (fetched->notModified) return recordSourceNotModified(s, ctx, source, fetched->etag);
  return SaveSerialised(s, ctx, source, std::move(*fetched));
}

}  // namespace

boost::json::object SyncAllResult::ToJSON() const {
  return boost::json::object{{"success", Success}, {"failed", Failed}};
}

sourceSyncError recordSourceSyncFailure(Server& s, const base::Context& ctx, int64_t source_id,
                                        const base::Error& err) {
  sourceSyncError e = normalizeSourceSyncError(err);
  (void)s.db->ClientSource()
      .UpdateOneID(source_id)
      .SetLastError(e.message)
      .SetLastErrorCode(e.code)
      .Exec(ctx);
  return e;
}

base::Result<SourceDTO> recordSourceNotModified(Server& s, const base::Context& ctx,
                                                const ent::ClientSource& source,
                                                std::string_view etag) {
  auto update = s.db->ClientSource()
                    .UpdateOneID(source.ID)
                    .SetLastSync(base::Now())
                    .ClearLastError()
                    .ClearLastErrorCode();
  std::string tag = base::Trim(etag);
  if (!tag.empty()) update.SetLastEtag(tag);
  ent::ClientSource saved = TRY(update.Save(ctx));
  return sourceDTO(saved);
}

base::Result<SourceDTO> syncSource(Server& s, const base::Context& ctx, int64_t source_id,
                                   std::string_view user_id) {
  auto source =
      s.db->ClientSource()
          .Query()
          .Where(clientsource::IDEQ(source_id), clientsource::UserIDEQ(std::string(user_id)))
          .Only(ctx);
  if (!source) {
    if (ent::IsNotFound(source.error())) return base::Fail(SourceNotFound());
    return base::Fail(source.error());
  }
  // A sync of the source already under way is joined; otherwise this one leads, under the
  // flight's context, which lasts as long as anyone waits for the outcome.
  sourceSyncFlights::Seat seat = s.syncFlights->Board(source->ID, ctx);
  auto synced = [&]() -> base::Result<SourceDTO> {
    if (!seat.Leads()) return seat.Wait();
    const base::Context& work = seat.FlightContext();
    base::Result<SourceDTO> outcome =
        SettleFetch(s, work, *source, fetchSourceApps(s, work, *source));
    seat.Finish(outcome);
    return outcome;
  }();
  if (synced) return synced;
  // A source deleted while it was being synced answers as one that was missing from the start.
  auto exists = s.db->ClientSource().Query().Where(clientsource::IDEQ(source->ID)).Exist(ctx);
  if (exists && !*exists) return base::Fail(SourceNotFound());
  return synced;
}

base::Status syncAllSources(Server& s, const base::Context& ctx, std::string_view user_id,
                            SyncAllResult& result) {
  result = SyncAllResult{};
  std::vector<ent::ClientSource> sources = TRY(
      s.db->ClientSource().Query().Where(clientsource::UserIDEQ(std::string(user_id))).All(ctx));

  // Each source boards its flight: one already under way (a sync of the source asked for by
  // anyone) is joined and its outcome counted; the others this run leads.
  std::vector<fetchedSource> slots(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    slots[i].source = sources[i];
    slots[i].seat.emplace(s.syncFlights->Board(sources[i].ID, ctx));
  }

  // The fetches of the led flights, up to kParallelFetches at a time in listing order, each
  // writing only its slot. A flight's context is done once the caller has gone and nobody else
  // waits for it.
  {
    std::atomic<size_t> next{0};
    auto worker = [&] {
      for (size_t i = next++; i < slots.size(); i = next++) {
        fetchedSource& slot = slots[i];
        if (!slot.seat->Leads()) continue;
        const base::Context& work = slot.seat->FlightContext();
        if (work.Done()) continue;
        slot.fetched = fetchSourceApps(s, work, slot.source);
      }
    };
    std::vector<std::jthread> workers;
    size_t n = std::min(kParallelFetches, slots.size());
    workers.reserve(n);
    for (size_t w = 0; w < n; ++w) workers.emplace_back(worker);
  }

  // The outcomes of the led flights, one after another in listing order. A caller gone during
  // the fetches counts nothing and has nothing saved or recorded for itself; the flights that
  // others still wait for are finished for them all the same.
  auto count = [&](const base::Result<SourceDTO>& outcome) {
    if (!ctx.Done()) ++(outcome ? result.Success : result.Failed);
  };
  for (fetchedSource& slot : slots) {
    if (!slot.seat->Leads()) continue;
    const base::Context& work = slot.seat->FlightContext();
    // A flight whose context is done has nobody left waiting: nothing is recorded for it.
    base::Result<SourceDTO> outcome =
        work.Done() ? base::Result<SourceDTO>(base::Fail(work.Err().value()))
                    : SettleFetch(s, work, slot.source, std::move(slot.fetched));
    slot.seat->Finish(outcome);
    slot.seat.reset();
    count(outcome);
  }
  // Then the outcomes of the flights that others lead.
  for (fetchedSource& slot : slots) {
    if (ctx.Done()) break;
    if (slot.seat) count(slot.seat->Wait());
  }
  TRY(ctx.Check());
  return base::Ok();
}

}  // namespace clientserver
