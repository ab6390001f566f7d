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
#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {

namespace clientsource = ent::clientsource;

namespace {

// Catalogue fetches of one sync of all sources in flight at once.
constexpr size_t kParallelFetches = 4;

// One source of a sync of all sources: what its fetch gave.
struct fetchedSource {
  ent::ClientSource source;
  base::Result<sourceFeedFetch> fetched = base::Fail(base::ErrorKind::Unknown, "not fetched");
};

// The cache replacement, one at a time per source. The fetches of overlapping syncs still run
// side by side; only their saves wait for each other, so that one save's links, made after its
// commit, never name rows that another save of the source deleted and cleaned up meanwhile.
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

// One loaded source: the fetch and its one outcome.
base::Result<SourceDTO> SyncLoadedSource(Server& s, const base::Context& ctx,
                                         const ent::ClientSource& source) {
  auto fetched = fetchSourceApps(s, ctx, source);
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
  auto synced = SyncLoadedSource(s, ctx, *source);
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

  // The fetches, up to kParallelFetches at a time in listing order, each writing only its slot.
  std::vector<fetchedSource> slots(sources.size());
  std::vector<std::optional<base::Error>> task_errors(sources.size());
  {
    auto [fetch_ctx, cancel_fetches] = ctx.WithCancel();
    std::atomic<size_t> next{0};
    auto worker = [&, fetch_ctx = fetch_ctx] {
      for (size_t i = next++; i < sources.size(); i = next++) {
        if (auto err = fetch_ctx.Err()) {
          task_errors[i] = *err;
          continue;
        }
        auto fetched = fetchSourceApps(s, fetch_ctx, sources[i]);
        if (!fetched) {
          if (auto err = fetch_ctx.Err()) {
            task_errors[i] = *err;
            continue;
          }
        }
        slots[i].source = sources[i];
        slots[i].fetched = std::move(fetched);
      }
    };
    std::vector<std::jthread> workers;
    size_t n = std::min(kParallelFetches, sources.size());
    workers.reserve(n);
    for (size_t w = 0; w < n; ++w) workers.emplace_back(worker);
    workers.clear();  // joins
    cancel_fetches();
  }
  for (const auto& err : task_errors) {
    if (err) return base::Fail(*err);
  }

  // The outcomes, one after another under the caller's context.
  for (fetchedSource& slot : slots) {
    TRY(ctx.Check());
    fetchedSource current = std::move(slot);
    if (!current.fetched) {
      if (!LocalFetchFailure(current.source, current.fetched.error())) {
        (void)recordSourceSyncFailure(s, ctx, current.source.ID, current.fetched.error());
      }
      ++result.Failed;
    } else if (current.fetched->notModified) {
      bool ok = recordSourceNotModified(s, ctx, current.source, current.fetched->etag).has_value();
      ++(ok ? result.Success : result.Failed);
    } else {
      bool ok = SaveSerialised(s, ctx, current.source, std::move(*current.fetched)).has_value();
      ++(ok ? result.Success : result.Failed);
    }
  }
  return base::Ok();
}

}  // namespace clientserver
