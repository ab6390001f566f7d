// The live chat event stream of a source, relayed to the browser as it arrives. The route runs
// in the HTTP server's stream lane, so open streams never hold up other requests.
#pragma once

#include <chrono>
#include <cstddef>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "httpclient/reader.hpp"

namespace clientserver {

// Each write of a chunk to the browser must complete within this time.
inline constexpr std::chrono::seconds kChatEventWriteDeadline{30};
// Event streams one user may hold open at once (one per chat source and browser tab), under
// the HTTP server's cap for all users.
inline constexpr size_t kChatStreamsPerUser = 8;

// GET chat/events -> GET /api/v1/chat/events on the streaming client (no overall limit). A user
// who has kChatStreamsPerUser streams open already is refused with 503 "STREAM_LIMIT_REACHED".
// A source's answer outside 200 to 299 is relayed as the other relay answers are
// (relaySourceAnswer), within the ordinary relay client's overall limit (30 s from the start of
// the exchange): an error body not read whole by then is answered 502 "SOURCE_CHAT_FAILED", as
// on the other relays. Otherwise its status goes to the browser with "Content-Type:
// text/event-stream", "X-Content-Type-Options: nosniff" and the source's "Cache-Control" (no
// other header of the source), and the body is copied with copySSE until the source ends it,
// the browser goes away or the server shuts down. A HEAD request stops after the head.
// Refusals before the stream begins are the relay's error answers; none comes after.
apiResult<void> handleChatEvents(Server& s, http::ResponseWriter& w, http::Request& r);

// Copies the body to the browser chunk by chunk through one 32768-byte buffer, each chunk
// written and flushed at once under a write deadline of writeDeadline (when positive).
// Checks the cancellation before every read. Ends without error at the end of the body; a
// read, write or flush failure or the cancellation ends it with that error. A writer that
// cannot flush (Unavailable) is tolerated.
base::Status copySSE(const base::Context& cancellation, http::ResponseWriter& w,
                     httpclient::Reader& body, std::chrono::nanoseconds writeDeadline);

}  // namespace clientserver
