// The catalogue browsing routes: a user's cached apps, listed, searched and opened. A user sees
// only the apps of the user's own sources.
//
//   GET /api/client/v1/apps                 handleListApps        200 AppsPage
//   GET /api/client/v1/apps/{id}            handleGetApp          200 {"app": SourceAppDTO}
//   GET /api/client/v1/apps/{id}/versions   handleGetAppVersions  200 {"versions": [...]}
#pragma once

#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace clientserver {

// Largest page of the apps list.
inline constexpr int64_t kMaxAppsPageSize = 100;

// "page", "pageSize" (the user's default page size, at most 100), "sourceId" (trimmed, a
// positive integer, else 400 "INVALID_SOURCE_ID") and "q" (trimmed, lower-cased; matched
// against package id, name, slug and summary, without regard to letter case). Apps are ordered
// by name, then id, so pages neither repeat nor skip apps of equal names. The answer is kept
// for serveKeptAppsPage.
void handleListApps(Server& s, http::ResponseWriter& w, http::Request& r);
// The kept answer of the same request while nothing has been committed since it was read;
// writes nothing otherwise. Reads no database: it runs on the I/O thread.
void serveKeptAppsPage(Server& s, http::ResponseWriter& w, http::Request& r);
// One app of the user by the path's id: 400 "INVALID_ID", 404 "APP_NOT_FOUND".
apiResponse handleGetApp(Server& s, http::Request& r);
// The stored versions of that app in their stored order; [] when it has none.
apiResponse handleGetAppVersions(Server& s, http::Request& r);

}  // namespace clientserver
