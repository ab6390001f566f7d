/*
 * Maps the browser's chat routes onto the chat API of a source. Handlers go through the same
 * stages: check the client, find the source, validate the conversation id where there is one, read
 * the body where one is relayed, build the endpoint URL, then hand everything to
 * proxySourceChatRequest. TRY leaves a handler at the first stage that fails, so the proxy call is
 * reached only when all earlier ones succeeded. Read and delete share one helper because they
 * differ only in path ending and method.
 */
#include "clientserver/relay/chat_handlers.hpp"

#include <string>

#include "base/try.hpp"
#include "clientserver/relay/source_endpoints.hpp"
#include "clientserver/relay/source_lookup.hpp"
#include "clientserver/relay/source_proxy.hpp"

namespace clientserver {
namespace {

constexpr std::string_view kChat = "Chat";

// The gate and the chat source lookup of the routes that name the source in "sourceId".
apiResult<chatSource> ChatSource(Server& s, const http::Request& r) {
  // The client check comes first, so a refused request causes no source lookup.
  TRY(requireNimbroClient(r, kChat));
  return sourceForClientChat(s, r);
}

// The id is an integer, so its decimal text needs no escaping, unlike the external app id in the
// app route.
std::string ConversationPath(int64_t id) {
  return "/api/v1/chat/conversations/" + std::to_string(id);
}

}  // namespace

apiResult<int64_t> clientChatConversationID(const http::Request& r) {
  auto id = parsePositiveID(r.PathValue("id"));
  if (!id) return apiFail(400, "INVALID_ID", "Invalid conversation id");
  return *id;
}

apiResult<void> handleCreateAppChatConversation(Server& s, http::ResponseWriter& w,
                                                http::Request& r) {
  // This route finds its source through the app instead of "sourceId", so it can't use ChatSource
  // and has to make the client check itself.
  TRY(requireNimbroClient(r, kChat));
  sourceApp found = TRY(sourceAppForClientChat(s, r));
  std::string body = TRY(readRelayBody(r, kRelayBodyLimit));
  // The external id is text placed inside a path, so it is escaped as one segment before the URL
  // is built.
  std::string url = TRY(sourceChatEndpoint(
      found.source.URL, "/api/v1/apps/" + escapeSourcePathSegment(found.app.ExternalID) + "/chat"));
  return proxySourceChatRequest(s, w, r, found.source, found.displayName, "POST", std::move(url),
                                std::move(body));
}

apiResult<void> handleListChatConversations(Server& s, http::ResponseWriter& w, http::Request& r) {
  chatSource chat = TRY(ChatSource(s, r));
  std::string url = TRY(sourceChatEndpoint(chat.source.URL, "/api/v1/chat/conversations"));
  // std::nullopt means that no body is passed on, which is distinct from passing an empty string.
  return proxySourceChatRequest(s, w, r, chat.source, chat.displayName, "GET", std::move(url),
                                std::nullopt);
}

apiResult<void> handleListChatMessages(Server& s, http::ResponseWriter& w, http::Request& r) {
  chatSource chat = TRY(ChatSource(s, r));
  int64_t id = TRY(clientChatConversationID(r));
  std::string url = TRY(sourceChatEndpoint(chat.source.URL, ConversationPath(id) + "/messages"));
  return proxySourceChatRequest(s, w, r, chat.source, chat.displayName, "GET", std::move(url),
                                std::nullopt);
}

apiResult<void> handleCreateChatMessage(Server& s, http::ResponseWriter& w, http::Request& r) {
  chatSource chat = TRY(ChatSource(s, r));
  // Checked before the body is read, so a malformed id is answered without taking in up to
  // kRelayBodyLimit of data.
  int64_t id = TRY(clientChatConversationID(r));
  std::string body = TRY(readRelayBody(r, kRelayBodyLimit));
  std::string url = TRY(sourceChatEndpoint(chat.source.URL, ConversationPath(id) + "/messages"));
  return proxySourceChatRequest(s, w, r, chat.source, chat.displayName, "POST", std::move(url),
                                std::move(body));
}

apiResult<void> handleReadChatConversation(Server& s, http::ResponseWriter& w, http::Request& r) {
  return proxyChatConversationAction(s, w, r, "read", "POST");
}

apiResult<void> handleDeleteChatConversation(Server& s, http::ResponseWriter& w, http::Request& r) {
  // The empty action leaves the path at the conversation itself, so DELETE addresses the whole
  // conversation.
  return proxyChatConversationAction(s, w, r, "", "DELETE");
}

apiResult<void> proxyChatConversationAction(Server& s, http::ResponseWriter& w, http::Request& r,
                                            std::string_view action, std::string_view method) {
  chatSource chat = TRY(ChatSource(s, r));
  int64_t id = TRY(clientChatConversationID(r));
  std::string path = ConversationPath(id);
  // The slash is added only together with an action: id 42 with "read" gives
  // "/api/v1/chat/conversations/42/read", and with no action the path ends in "/42" without a
  // trailing slash.
  if (!action.empty()) path += "/" + std::string(action);
  std::string url = TRY(sourceChatEndpoint(chat.source.URL, path));
  return proxySourceChatRequest(s, w, r, chat.source, chat.displayName, std::string(method),
                                std::move(url), std::nullopt);
}

}  // namespace clientserver
