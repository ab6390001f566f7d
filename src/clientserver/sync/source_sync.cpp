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
#include "clientserver/sync/fetch_key.hpp"
#include "clientserver/sync/sync_flight.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {

namespace clientsource = ent::clientsource;

namespace {

// Catalogue fetches of one sync of all sources in flight at once.
constexpr size_t kParallelFetches = 4;

// One source of a sync of all sources: its seat in the source's flight once a fetch task has
// taken it.
struct fetchedSource {
  ent::ClientSource source;
  std::optional<sourceSyncFlights::Seat> seat;
};

base::Error SourceNotFound() {
  return newSourceSyncError(kSyncErrorNotFound, 404, "Source not found");
}

// Whether an outcome was left unrecorded because the source was edited since its fetch.
bool Unrecorded(const base::Error& err) {
  return err.As<sourceFetchSuperseded>() != nullptr;
}

// The user's source as it stands: "not_found" when the user has none with that id.
base::Result<ent::ClientSource> LoadUserSource(Server& s, const base::Context& ctx,
                                               int64_t source_id, std::string_view user_id) {
  auto source =
      s.db->ClientSource()
          .Query()
          .Where(clientsource::IDEQ(source_id), clientsource::UserIDEQ(std::string(user_id)))
          .Only(ctx);
  if (!source && ent::IsNotFound(source.error())) return base::Fail(SourceNotFound());
  return source;
}

// The answer of a sync whose outcome was not recorded because the source sends another request
// now (an edit since the fetch): the source as it stands, with what a newer sync recorded on it.
base::Result<SourceDTO> Superseded(Server& s, const base::Context& ctx, int64_t source_id) {
  auto current = s.db->ClientSource().Get(ctx, source_id);
  if (!current) {
    if (ent::IsNotFound(current.error())) return base::Fail(SourceNotFound());
    return base::Fail(current.error());
  }
  return sourceDTO(*current);
}

// A not-modified answer that the source's row no longer fits (another request, another tag than
// the one asked about, or no row): the unrecorded outcome, which each caller answers with the
// source as it stands (or "not_found" once it is gone).
base::Error NotModifiedUnrecorded() {
  return base::Error::WithDetail(
      base::ErrorKind::Unknown,
      "the source's request or cache changed while its not-modified answer was on the way",
      sourceFetchSuperseded{});
}

// The cache replacement, one at a time per source. Syncs of one source share a flight, but one
// that everybody has left may still be saving when the next flight of the source saves: the
// saves wait for each other, so that one save's links, made after its commit, never name rows
// that another save of the source deleted and cleaned up meanwhile.
base::Result<SourceDTO> SaveSerialised(Server& s, const base::Context& ctx,
                                       const ent::ClientSource& source, sourceFeedFetch fetched) {
  base::KeyedMutex::Lock held = s.sourceSaves.Acquire(source.ID);
  return saveSourceApps(s, ctx, source, std::move(fetched));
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
// the not-modified answer recorded, or the catalogue saved; each only while the source still
// sends the request the fetch was sent with, and the not-modified answer only while the cache
// still has the tag it asked about. A failure is answered as it is also when it is not recorded;
// a not-modified answer or a catalogue that is not recorded is the error carrying
// sourceFetchSuperseded, which each caller on board answers in its own way.
base::Result<SourceDTO> SettleFetch(Server& s, const base::Context& ctx,
                                    const ent::ClientSource& source,
                                    base::Result<sourceFeedFetch> fetched) {
  if (!fetched) {
    if (LocalFetchFailure(source, fetched.error())) return base::Fail(fetched.error());
    sourceSyncError recorded = recordSourceSyncFailure(s, ctx, source, fetched.error());
    return base::Fail(newSourceSyncError(recorded.code, recorded.status, recorded.message));
  }
  if (fetched->notModified) {
    auto recorded = recordSourceNotModified(s, ctx, source, fetched->requestEtag, fetched->etag);
    if (!recorded && ent::IsNotFound(recorded.error())) {
      return base::Fail(NotModifiedUnrecorded());
    }
    return recorded;
  }
  return SaveSerialised(s, ctx, source, std::move(*fetched));
}

sourceSyncFlights::Settle SettleFor(Server& s, const ent::ClientSource& source) {
  return [&s, &source](const base::Context& flight, base::Result<sourceFeedFetch> fetched) {
    return SettleFetch(s, flight, source, std::move(fetched));
  };
}

// One sync of the source as loaded: a sync of it with the same request already under way is
// joined; otherwise this one leads, under the flight's context, which lasts as long as anyone
// waits for the outcome.
base::Result<SourceDTO> SyncLoaded(Server& s, const base::Context& ctx,
                                   const ent::ClientSource& source) {
  sourceSyncFlights::Seat seat = s.syncFlights->Board(source, ctx);
  if (seat.Leads()) seat.Fetched(fetchSourceApps(s, seat.FlightContext(), source));
  return seat.Outcome(SettleFor(s, source));
}

}  // namespace

boost::json::object SyncAllResult::ToJSON() const {
  return boost::json::object{{"success", Success}, {"failed", Failed}};
}

sourceSyncError recordSourceSyncFailure(Server& s, const base::Context& ctx,
                                        const ent::ClientSource& source, const base::Error& err) {
  sourceSyncError e = normalizeSourceSyncError(err);
  auto update = s.db->ClientSource().UpdateOneID(source.ID);
  (void)whileFetchKeyHolds(update, source)
      .SetLastError(e.message)
      .SetLastErrorCode(e.code)
      .Exec(ctx);
  return e;
}

base::Result<SourceDTO> recordSourceNotModified(Server& s, const base::Context& ctx,
                                                const ent::ClientSource& source,
                                                std::string_view request_etag,
                                                std::string_view etag) {
  // Only a conditional request can be answered "not modified".
  if (base::TrimSpace(request_etag).empty()) {
    return base::Fail(syncFormatError("Source returned 304 without a conditional request"));
  }
  auto update = s.db->ClientSource().UpdateOneID(source.ID);
  whileFetchKeyHolds(update, source)
      .Where(clientsource::LastEtagEQ(std::string(request_etag)))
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
  ent::ClientSource source = TRY(LoadUserSource(s, ctx, source_id, user_id));
  base::Result<SourceDTO> synced = SyncLoaded(s, ctx, source);
  if (synced) return synced;
  if (Unrecorded(synced.error())) return Superseded(s, ctx, source.ID);
  // A source deleted while it was being synced answers as one that was missing from the start.
  auto exists = s.db->ClientSource().Query().Where(clientsource::IDEQ(source.ID)).Exist(ctx);
  if (exists && !*exists) return base::Fail(SourceNotFound());
  return synced;
}

base::Status syncAllSources(Server& s, const base::Context& ctx, std::string_view user_id,
                            SyncAllResult& result) {
  result = SyncAllResult{};
  std::vector<ent::ClientSource> sources = TRY(
      s.db->ClientSource().Query().Where(clientsource::UserIDEQ(std::string(user_id))).All(ctx));
  std::vector<fetchedSource> slots(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) slots[i].source = std::move(sources[i]);

  // The fetches, up to kParallelFetches at a time in listing order, each task writing only its
  // slot. A source boards its flight only when its task takes it, so a sync of it asked for
  // before then flies on its own instead of waiting for this run's turn. A flight already under
  // way with the same request is joined and not fetched again; its outcome is counted at the end.
  {
    std::atomic<size_t> next{0};
    auto worker = [&] {
      for (size_t i = next++; i < slots.size(); i = next++) {
        if (ctx.Done()) continue;
        fetchedSource& slot = slots[i];
        slot.seat.emplace(s.syncFlights->Board(slot.source, ctx));
        if (!slot.seat->Leads()) continue;
        slot.seat->Fetched(fetchSourceApps(s, slot.seat->FlightContext(), slot.source));
      }
    };
    std::vector<std::jthread> workers;
    size_t n = std::min(kParallelFetches, slots.size());
    workers.reserve(n);
    for (size_t w = 0; w < n; ++w) workers.emplace_back(worker);
  }
  // A caller gone during the fetches counts, saves and records nothing for itself; a flight that
  // others still wait for is settled by them.
  TRY(ctx.Check());

  // The outcomes of the led flights, one after another in listing order (a sync of the source
  // that boarded meanwhile may have settled one already, and then this run counts its outcome),
  // then those of the flights that others lead. A source edited since its fetch, whose outcome
  // was therefore not recorded, waits for the last round.
  std::vector<int64_t> edited;
  auto settle = [&](fetchedSource& slot) -> base::Status {
    TRY(ctx.Check());
    base::Result<SourceDTO> outcome = slot.seat->Outcome(SettleFor(s, slot.source));
    slot.seat.reset();  // the catalogue's spool goes with the flight's last seat
    TRY(ctx.Check());
    if (!outcome && Unrecorded(outcome.error())) {
      edited.push_back(slot.source.ID);
      return base::Ok();
    }
    ++(outcome ? result.Success : result.Failed);
    return base::Ok();
  };
  for (bool led : {true, false}) {
    for (fetchedSource& slot : slots) {
      if (slot.seat && slot.seat->Leads() == led) TRY(settle(slot));
    }
  }
  // The last round: each edited source is synced once more as it stands now, one at a time. It
  // counts as a success only when this outcome is recorded; edited once again meanwhile, or
  // deleted, it counts as failed.
  for (int64_t id : edited) {
    TRY(ctx.Check());
    auto current = LoadUserSource(s, ctx, id, user_id);
    base::Result<SourceDTO> outcome =
        current ? SyncLoaded(s, ctx, *current) : base::Fail(current.error());
    TRY(ctx.Check());
    ++(outcome ? result.Success : result.Failed);
  }
  return base::Ok();
}

}  // namespace clientserver
