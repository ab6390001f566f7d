// The relay of one request to a source: built with the relay headers, sent with the ordinary
// outbound client under the browser request's cancellation, and the source's answer, whatever
// its status, written to the browser whole within 1 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clientserver/frame/respond.hpp"
#include "clientserver/relay/relay_headers.hpp"
#include "clientserver/server.hpp"
#include "ent/clientsource/clientsource.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "httpclient/message.hpp"

namespace clientserver {

// The most a relayed answer or chat body may hold.
inline constexpr int64_t kRelayBodyLimit = 1048576;
// The most an outdated-mark body may hold.
inline constexpr int64_t kOutdatedMarkBodyLimit = 4096;

// The browser's request body unchanged: 413 "REQUEST_TOO_LARGE" "Request body is too large"
// beyond limit bytes.
apiResult<std::string> readRelayBody(const http::Request& r, int64_t limit);

// Sends method and url to the source with the relay headers of the kind and the display name
// ("Content-Type: application/json" on every POST) and writes the source's answer
// (writeBoundedSourceResponse). Returns the error to answer when nothing was written: 422
// "SOURCE_URL_INVALID" for a URL that cannot be requested, 502 "SOURCE_COMMENT_FAILED" or
// "SOURCE_CHAT_FAILED" when no answer came (a header value the client refuses included) or its body
// broke off, 502 "SOURCE_RESPONSE_TOO_LARGE" beyond 1 MiB. A browser that went away during the
// write ends the request without an answer.
apiResult<void> proxySourceRequest(Server& s, http::ResponseWriter& w, const http::Request& r,
                                   const ent::ClientSource& source, std::string_view displayName,
                                   relayKind kind, std::string method, std::string url,
                                   std::optional<std::string> body);

inline apiResult<void> proxySourceCommentRequest(Server& s, http::ResponseWriter& w,
                                                 const http::Request& r,
                                                 const ent::ClientSource& source,
                                                 std::string_view displayName, std::string method,
                                                 std::string url, std::optional<std::string> body) {
  return proxySourceRequest(s, w, r, source, displayName, relayKind::kComment, std::move(method),
                            std::move(url), std::move(body));
}

inline apiResult<void> proxySourceChatRequest(Server& s, http::ResponseWriter& w,
                                              const http::Request& r,
                                              const ent::ClientSource& source,
                                              std::string_view displayName, std::string method,
                                              std::string url, std::optional<std::string> body) {
  return proxySourceRequest(s, w, r, source, displayName, relayKind::kChat, std::move(method),
                            std::move(url), std::move(body));
}

// Writes an answer the source has given (writeBoundedSourceResponse: "application/json",
// "nosniff", the body within 1 MiB). Returns the error to answer when nothing was written: 502
// "SOURCE_RESPONSE_TOO_LARGE" beyond 1 MiB, the kind's unreachable error when the body broke off.
apiResult<void> relaySourceAnswer(http::ResponseWriter& w, httpclient::Response& answer,
                                  relayKind kind);

// 422 "SOURCE_URL_INVALID" unless url is an absolute http or https URL with a host.
apiResult<void> checkRelayURL(std::string_view url);

// 502 "SOURCE_COMMENT_FAILED" "Could not reach source comments" or "SOURCE_CHAT_FAILED" "Could not
// reach source chat".
apiError sourceUnreachable(relayKind kind);

}  // namespace clientserver
