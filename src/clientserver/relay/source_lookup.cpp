/*
 * Decides whether a relay request may go on and loads the records it needs. The gate looks only at
 * the request, while the lookups open a read transaction and tie each query to the current user.
 * The chat lookups add requireChat, so a source the user does not own answers 404 before its chat
 * flags are considered. The results own their records and stay usable after the transaction ends.
 */
#include "clientserver/relay/source_lookup.hpp"

#include <string>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/settings/settings_store.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"

namespace clientserver {
namespace {

namespace clientsource = ent::clientsource;
namespace clientsourceapp = ent::clientsourceapp;

// Both flags must be set; either one being false gives the same 403, so the browser cannot tell
// which it was.
apiResult<void> requireChat(const ent::ClientSource& source) {
  if (!source.ChatAvailable || !source.ChatEnabled) {
    return apiFail(403, "CHAT_DISABLED", "Chat is disabled for this source");
  }
  return {};
}

}  // namespace

apiResult<void> requireNimbroClient(const http::Request& r, std::string_view feature) {
  if (passesNimbroClientGate(currentUserID(r), r)) return {};
  return apiFail(403, "NIMBRO_CLIENT_REQUIRED",
                 std::string(feature) + " require the app store client");
}

std::optional<int64_t> parsePositiveID(std::string_view text) {
  auto id = base::ParseInt64(text);
  // Text that does not parse and values such as "0" or "-3" all end as nullopt, so callers need a
  // single test.
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

apiResult<sourceApp> sourceAppForComment(Server& s, const http::Request& r) {
  auto id = parsePositiveID(r.PathValue("id"));
  if (!id) return apiFail(400, "INVALID_ID", "Invalid app id");
  auto reads = s.db->ReadTx(r.ctx);
  if (!reads) return apiFail(500, "APP_LOAD_FAILED", "Could not load app");
  // Ownership is part of the query itself, so there is no moment at which another user's app is
  // loaded. WithSource loads the source along with the app for the edge access below.
  auto app = reads->ClientSourceApp()
                 .Query()
                 .Where(clientsourceapp::IDEQ(*id),
                        clientsourceapp::HasSourceWith(clientsource::UserIDEQ(currentUserID(r))))
                 .WithSource()
                 .Only(r.ctx);
  if (!app) {
    if (ent::IsNotFound(app.error())) return apiFail(404, "APP_NOT_FOUND", "App not found");
    return apiFail(500, "APP_LOAD_FAILED", "Could not load app");
  }
  auto source = app->Edges.SourceOrErr();
  if (!source) return apiFail(500, "SOURCE_LOAD_FAILED", "Could not load source");
  // Copied while app is still whole, because the return below moves app, its edges included, into
  // the result.
  ent::ClientSource loaded = **source;
  std::string name = clientCommentDisplayName(*reads, r);
  return sourceApp{std::move(*app), std::move(loaded), std::move(name)};
}

apiResult<sourceApp> sourceAppForClientChat(Server& s, const http::Request& r) {
  sourceApp found = TRY(sourceAppForComment(s, r));
  TRY(requireChat(found.source));
  return found;
}

apiResult<chatSource> sourceForClientChat(Server& s, const http::Request& r) {
  // Trimmed here because parsePositiveID accepts no blanks: " 12 " gives 12, and a blank value
  // answers 400.
  auto id = parsePositiveID(base::TrimSpace(r.QueryValue("sourceId")));
  if (!id) return apiFail(400, "INVALID_SOURCE_ID", "Source id is required");
  auto reads = s.db->ReadTx(r.ctx);
  if (!reads) return apiFail(500, "SOURCE_LOAD_FAILED", "Could not load source");
  auto source = reads->ClientSource()
                    .Query()
                    .Where(clientsource::IDEQ(*id), clientsource::UserIDEQ(currentUserID(r)))
                    .Only(r.ctx);
  if (!source) {
    if (ent::IsNotFound(source.error())) {
      return apiFail(404, "SOURCE_NOT_FOUND", "Source not found");
    }
    return apiFail(500, "SOURCE_LOAD_FAILED", "Could not load source");
  }
  // Runs before the display name is read, so a source without chat costs no further query.
  TRY(requireChat(*source));
  std::string name = clientCommentDisplayName(*reads, r);
  return chatSource{std::move(*source), std::move(name)};
}

}  // namespace clientserver
