/*
 * Answers the two sync routes by running the sync under the request's context and turning its
 * result or error into a JSON answer.
 */
#include "clientserver/sync/sync_handlers.hpp"

#include <boost/json/object.hpp>

#include "base/try.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/sources/source_input.hpp"
#include "clientserver/sync/source_sync.hpp"

namespace clientserver {

apiResponse handleSyncSource(Server& s, http::Request& r) {
  int64_t id = TRY(pathID(r));
  auto synced = syncSource(s, r.ctx, id, currentUserID(r));
  if (!synced) {
    // Only an error with this record has a status and text meant for the user; others get the
    // fixed message below.
    if (const auto* e = synced.error().As<sourceSyncError>()) {
      return apiFail(e->status, "SOURCE_SYNC_FAILED", e->message);
    }
    return apiFail(500, "SOURCE_SYNC_FAILED", "Could not sync source");
  }
  return apiAnswer{200, boost::json::object{{"source", synced->ToJSON()}}};
}

apiResponse handleSyncAllSources(Server& s, http::Request& r) {
  SyncAllResult result;
  // A source that fails is only counted, so it still ends in a 200.
  if (!syncAllSources(s, r.ctx, currentUserID(r), result)) {
    return apiFail(500, "SOURCE_LIST_FAILED", "Could not list sources");
  }
  return apiAnswer{200, boost::json::object{{"result", result.ToJSON()}}};
}

}  // namespace clientserver
