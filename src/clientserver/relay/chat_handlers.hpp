// Chat of a source, relayed: start a conversation about an app, list conversations and
// messages, post a message, mark a conversation read, delete it. The app route takes the app's
// source; the others the user's source named by the query parameter "sourceId". Every route
// needs the source's chat available and switched on. Handlers write the relayed answer
// themselves and return the apiError to answer when they wrote nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace clientserver {

// The path value "id" of the conversation routes: 400 "INVALID_ID" "Invalid conversation id"
// unless it is a positive decimal integer.
apiResult<int64_t> clientChatConversationID(const http::Request& r);

// POST apps/{id}/chat -> POST /api/v1/apps/{externalId}/chat, the body (at most 1 MiB) unchanged.
apiResult<void> handleCreateAppChatConversation(Server& s, http::ResponseWriter& w,
                                                http::Request& r);
// GET chat/conversations -> GET /api/v1/chat/conversations.
apiResult<void> handleListChatConversations(Server& s, http::ResponseWriter& w, http::Request& r);
// GET chat/conversations/{id}/messages -> the same path at the source.
apiResult<void> handleListChatMessages(Server& s, http::ResponseWriter& w, http::Request& r);
// POST chat/conversations/{id}/messages -> the same path, the body (at most 1 MiB) unchanged.
apiResult<void> handleCreateChatMessage(Server& s, http::ResponseWriter& w, http::Request& r);
// POST chat/conversations/{id}/read -> POST /api/v1/chat/conversations/{id}/read, no body.
apiResult<void> handleReadChatConversation(Server& s, http::ResponseWriter& w, http::Request& r);
// DELETE chat/conversations/{id} -> DELETE /api/v1/chat/conversations/{id}.
apiResult<void> handleDeleteChatConversation(Server& s, http::ResponseWriter& w, http::Request& r);

// The read and delete routes: the conversation path, followed by "/" + action when the action is
// not empty, relayed with the method and no body.
apiResult<void> proxyChatConversationAction(Server& s, http::ResponseWriter& w, http::Request& r,
                                            std::string_view action, std::string_view method);

}  // namespace clientserver
