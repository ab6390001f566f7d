// The identity under which a request goes out to a source: a pseudonymous client user id fixed
// for one user and one subscription, the comment display name, the platform device id, the
// proxy marker, and the subscription's password and (for chat) group codes. The platform user
// id itself never leaves the service.
#pragma once

#include <string>
#include <string_view>

#include "ent/clientsource/clientsource.hpp"
#include "http/request.hpp"
#include "httpclient/message.hpp"

namespace clientserver {

// Comment and outdated-mark requests carry no group codes; chat requests and the chat event
// stream do.
enum class relayKind { kComment, kChat };

// "nm_" and the first 24 lower-case hex digits of SHA-256 over the trimmed subscription URL, one
// zero byte and the trimmed user id.
std::string pseudonymousClientUserID(std::string_view sourceURL, std::string_view userID);

// Sets the relay headers on the outgoing request, each replacing any earlier value of its name:
// "X-Nimbro-Client-User-ID", "X-Nimbro-Client-Display-Name" (displayName as given),
// "X-Nimbro-Client-Device-ID" (the browser's trimmed "x-vq-device-id"),
// "X-Nimbro-Client-Proxy", "X-Source-Password" when the source has a password, and for the chat
// kind "X-Group-Codes" when the source's stored codes hold at least one valid code. Values are
// not checked here: the outbound client refuses a control character before anything is sent.
void applySourceProxyHeaders(httpclient::Request& outgoing, const http::Request& incoming,
                             const ent::ClientSource& source, std::string_view displayName,
                             relayKind kind = relayKind::kChat);

}  // namespace clientserver
