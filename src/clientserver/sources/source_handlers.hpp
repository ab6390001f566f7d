// The sources API: list, create, update and delete of the requesting user's sources.
#pragma once

#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"

namespace clientserver {

// "GET /api/client/v1/sources": 200 {"sources": [SourceDTO...]}, most recently updated first.
apiResponse handleListSources(Server& s, http::Request& r);
// "POST /api/client/v1/sources", body SourceInput: 201 {"source": SourceDTO}.
apiResponse handleCreateSource(Server& s, http::Request& r);
// "PATCH /api/client/v1/sources/{id}", body SourceInput: 200 {"source": SourceDTO}.
apiResponse handleUpdateSource(Server& s, http::Request& r);
// "DELETE /api/client/v1/sources/{id}": the source, its cached apps and their icon links in one
// transaction; 200 {"ok": true}.
apiResponse handleDeleteSource(Server& s, http::Request& r);

}  // namespace clientserver
