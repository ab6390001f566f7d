// The first steps of every relay route: the client gate and the user-scoped lookup of the app
// and its source, or of a source alone for the chat routes that name no app. Each returns what
// it found or the apiError to answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "ent/clientsource/clientsource.hpp"
#include "http/request.hpp"

namespace clientserver {

// Passes when the user is not "local" and the request carries a non-blank "x-vq-device-id";
// otherwise 403 "NIMBRO_CLIENT_REQUIRED" "<feature> require the app store client". `feature` is
// "Comments", "Outdated marks" or "Chat".
apiResult<void> requireNimbroClient(const http::Request& r, std::string_view feature);

// A positive decimal id (optional sign, no blanks, within 64 bits); none otherwise.
std::optional<int64_t> parsePositiveID(std::string_view text);

struct sourceApp {
  ent::ClientSourceApp app;
  ent::ClientSource source;
  std::string displayName;  // clientCommentDisplayName, read with them
};

// The app named by the path value "id" among the user's sources, with its source and the
// user's display name, read on one connection in one read transaction:
// 400 "INVALID_ID" "Invalid app id", 404 "APP_NOT_FOUND" (another user's app included),
// 500 "APP_LOAD_FAILED", or 500 "SOURCE_LOAD_FAILED" when its source did not load.
apiResult<sourceApp> sourceAppForComment(Server& s, const http::Request& r);

// sourceAppForComment, then 403 "CHAT_DISABLED" unless the source offers chat and the user has
// it switched on.
apiResult<sourceApp> sourceAppForClientChat(Server& s, const http::Request& r);

// The user's source named by the first query value "sourceId" (trimmed): 400
// "INVALID_SOURCE_ID", 404 "SOURCE_NOT_FOUND", 500 "SOURCE_LOAD_FAILED", or 403 "CHAT_DISABLED".
struct chatSource {
  ent::ClientSource source;
  std::string displayName;  // clientCommentDisplayName, read with it
};
apiResult<chatSource> sourceForClientChat(Server& s, const http::Request& r);

}  // namespace clientserver
