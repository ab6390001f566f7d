// The image route: "GET" and "HEAD /api/client/v1/assets/{id}", readable by every signed-in user.
// Images read once are kept in the service's image cache (asset_cache.hpp) and answered from it.
#pragma once

#include "clientserver/server.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace clientserver {

// The stored image with the path's id, with long-lived caching headers; 304 for a matching
// If-None-Match; for HEAD and 304 the bytes are never read. Every failure, a bad id included,
// is 404 "ASSET_NOT_FOUND" "Asset not found" without image headers.
void handleClientAsset(Server& s, http::ResponseWriter& w, http::Request& r);
// The same answer when the image is kept in the cache, without a database read or anything else
// that blocks (for the I/O thread); otherwise no answer at all.
void serveKeptClientAsset(Server& s, http::ResponseWriter& w, http::Request& r);

}  // namespace clientserver
