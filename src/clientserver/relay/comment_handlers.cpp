/*
 * Turns browser requests about an app's comments and outdated marks into requests to the source
 * that app belongs to. CommentApp comes first in every handler, because its result supplies the
 * source URL and display name that later steps use. TRY leaves a handler at the first failed step,
 * so the source is contacted only after the earlier steps have succeeded. Creating a comment
 * parses and rewrites its JSON, marking an app outdated passes the bytes on, and the other
 * handlers send no body.
 */
#include "clientserver/relay/comment_handlers.hpp"

#include "base/try.hpp"
#include "clientserver/relay/source_endpoints.hpp"
#include "clientserver/relay/source_lookup.hpp"
#include "clientserver/relay/source_proxy.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/object_reader.hpp"

namespace clientserver {
namespace {

constexpr std::string_view kComments = "Comments";
constexpr std::string_view kOutdatedMarks = "Outdated marks";

// The gate and the app lookup that every route here starts with.
apiResult<sourceApp> CommentApp(Server& s, const http::Request& r, std::string_view feature) {
  // The gate runs before the lookup, so a refused request costs no database read.
  TRY(requireNimbroClient(r, feature));
  return sourceAppForComment(s, r);
}

}  // namespace

base::Status CommentInput::Read(const boost::json::value& v, CommentInput& out) {
  return jsonx::ObjectReader(v)
      .Field("body", out.Body)
      .Field("parentId", out.ParentID)
      .Field("displayName", out.DisplayName)
      .Finish();
}

// The names must match those in Read: a member accepted there but left out here would be dropped
// without an error.
boost::json::object CommentInput::ToJSON() const {
  boost::json::object o;
  o["body"] = Body;
  if (ParentID) o["parentId"] = *ParentID;
  if (!DisplayName.empty()) o["displayName"] = DisplayName;
  return o;
}

apiResult<void> handleListSourceAppComments(Server& s, http::ResponseWriter& w, http::Request& r) {
  sourceApp found = TRY(CommentApp(s, r, kComments));
  // The path takes the external id, not the id in the browser's route: app 7 with external id "42"
  // lists /api/v1/apps/42/comments.
  std::string url = TRY(sourceCommentEndpoint(found.source.URL, found.app.ExternalID, ""));
  return proxySourceCommentRequest(s, w, r, found.source, found.displayName, "GET", std::move(url),
                                   std::nullopt);
}

apiResult<void> handleCreateSourceAppComment(Server& s, http::ResponseWriter& w, http::Request& r) {
  sourceApp found = TRY(CommentApp(s, r, kComments));
  // Tested before the body is read, so a disabled app answers 403 even when the JSON is malformed.
  if (!found.app.CommentsEnabled) {
    return apiFail(403, "COMMENTS_DISABLED", "Comments are disabled for this app");
  }
  CommentInput in;
  TRY(readJSONBody(r, [&in](const boost::json::value& v) { return CommentInput::Read(v, in); }));
  std::string body = jsonx::Encode(in.ToJSON());
  std::string url = TRY(sourceCommentEndpoint(found.source.URL, found.app.ExternalID, ""));
  return proxySourceCommentRequest(s, w, r, found.source, found.displayName, "POST", std::move(url),
                                   std::move(body));
}

apiResult<void> handleDeleteSourceAppComment(Server& s, http::ResponseWriter& w, http::Request& r) {
  sourceApp found = TRY(CommentApp(s, r, kComments));
  auto comment = parsePositiveID(r.PathValue("commentId"));
  if (!comment) return apiFail(400, "INVALID_COMMENT_ID", "Invalid comment id");
  // The parsed number is rendered afresh, so "+15" goes out as "15"; the app's own id is not part
  // of this URL.
  std::string url =
      TRY(sourceCommentEndpoint(found.source.URL, std::to_string(*comment), "delete"));
  return proxySourceCommentRequest(s, w, r, found.source, found.displayName, "DELETE",
                                   std::move(url), std::nullopt);
}

apiResult<void> handleMarkSourceAppOutdated(Server& s, http::ResponseWriter& w, http::Request& r) {
  sourceApp found = TRY(CommentApp(s, r, kOutdatedMarks));
  // A body of 4096 bytes passes and one of 4097 answers 413; the JSON inside is not examined here.
  std::string body = TRY(readRelayBody(r, kOutdatedMarkBodyLimit));
  std::string url = TRY(sourceOutdatedEndpoint(found.source.URL, found.app.ExternalID));
  return proxySourceCommentRequest(s, w, r, found.source, found.displayName, "POST", std::move(url),
                                   std::move(body));
}

apiResult<void> handleClearSourceAppOutdated(Server& s, http::ResponseWriter& w, http::Request& r) {
  sourceApp found = TRY(CommentApp(s, r, kOutdatedMarks));
  std::string url = TRY(sourceOutdatedEndpoint(found.source.URL, found.app.ExternalID));
  return proxySourceCommentRequest(s, w, r, found.source, found.displayName, "DELETE",
                                   std::move(url), std::nullopt);
}

}  // namespace clientserver
