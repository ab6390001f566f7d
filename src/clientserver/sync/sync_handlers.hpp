// The sync routes.
#pragma once

#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"

namespace clientserver {

// "POST /api/client/v1/sources/{id}/sync": 200 {"source": SourceDTO}; 400 "INVALID_ID"; a failed
// fetch with its own status and message, any other failure 500, both "SOURCE_SYNC_FAILED".
apiResponse handleSyncSource(Server& s, http::Request& r);
// "POST /api/client/v1/sources/sync": 200 {"result": {"success", "failed"}}; 500
// "SOURCE_LIST_FAILED" for any error of the run.
apiResponse handleSyncAllSources(Server& s, http::Request& r);

}  // namespace clientserver
