// Comments and outdated marks of a cached app, relayed to its source. Each handler runs the
// client gate, finds the app among the user's sources, checks its own input and relays one
// request; it writes the relayed answer itself and returns the apiError to answer when it wrote
// nothing.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace clientserver {

// The body of a new comment. Only these members reach the source: the handler writes it anew.
struct CommentInput {
  std::string Body;                 // as sent (not trimmed, may be empty)
  std::optional<int64_t> ParentID;  // the comment answered; absent or null: top level
  std::string DisplayName;

  // Strict: unknown members and wrong types refused.
  static base::Status Read(const boost::json::value& v, CommentInput& out);
  // {"body", "parentId" (when set, 0 included), "displayName" (when not empty)}.
  boost::json::object ToJSON() const;
};

// GET apps/{id}/comments -> GET /api/v1/apps/{externalId}/comments.
apiResult<void> handleListSourceAppComments(Server& s, http::ResponseWriter& w, http::Request& r);
// POST apps/{id}/comments -> POST /api/v1/apps/{externalId}/comments with the CommentInput.
apiResult<void> handleCreateSourceAppComment(Server& s, http::ResponseWriter& w, http::Request& r);
// DELETE apps/{id}/comments/{commentId} -> DELETE /api/v1/comments/{commentId}.
apiResult<void> handleDeleteSourceAppComment(Server& s, http::ResponseWriter& w, http::Request& r);
// POST apps/{id}/outdated-marks -> POST /api/v1/apps/{externalId}/outdated-marks, the body (at
// most 4096 bytes) unchanged.
apiResult<void> handleMarkSourceAppOutdated(Server& s, http::ResponseWriter& w, http::Request& r);
// DELETE apps/{id}/outdated-marks -> DELETE /api/v1/apps/{externalId}/outdated-marks.
apiResult<void> handleClearSourceAppOutdated(Server& s, http::ResponseWriter& w, http::Request& r);

}  // namespace clientserver
