#include "clientserver/relay/chat_events.hpp"

#include <array>

#include "base/try.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/relay/relay_headers.hpp"
#include "clientserver/relay/source_endpoints.hpp"
#include "clientserver/relay/source_lookup.hpp"
#include "clientserver/relay/source_proxy.hpp"

namespace clientserver {
namespace {

constexpr size_t kCopyBuffer = 32768;

// The flush failure of a writer that cannot stream (a handler run inline) is no reason to stop.
bool Tolerated(const base::Error& e) {
  return e.kind() == base::ErrorKind::Unavailable;
}

}  // namespace

apiResult<void> handleChatEvents(Server& s, http::ResponseWriter& w, http::Request& r) {
  s.ensureHTTPClients();
  TRY(requireNimbroClient(r, "Chat"));
  chatSource chat = TRY(sourceForClientChat(s, r));
  const ent::ClientSource& source = chat.source;
  std::string url = TRY(sourceChatEndpoint(source.URL, "/api/v1/chat/events"));
  TRY(checkRelayURL(url));
  httpclient::Request out;
  out.url = std::move(url);
  applySourceProxyHeaders(out, r, source, chat.displayName, relayKind::kChat);
  // Held while the stream is open.
  auto slot = s.chatStreams.TryAcquire(currentUserID(r), kChatStreamsPerUser);
  if (!slot) return apiFail(streamLimitReached());

  auto answer = s.streamClient->Send(r.ctx, out);
  if (!answer) return apiFail(sourceUnreachable(relayKind::kChat));
  // An error of the source is an answer like any relayed one, not an event stream.
  if (answer->status < 200 || answer->status > 299) {
    return relaySourceAnswer(w, *answer, relayKind::kChat);
  }

  // Only what an event stream needs passes: the source must not set cookies, frame the answer
  // or have it taken for anything but an event stream.
  w.Header().Set("Content-Type", "text/event-stream");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  for (const std::string& value : answer->headers.Values("Cache-Control")) {
    w.Header().Add("Cache-Control", value);
  }
  w.WriteHeader(answer->status);
  if (r.method == "HEAD") return {};
  // The outcome is not reported: the answer is under way, and the stream simply ends.
  (void)copySSE(r.ctx, w, *answer->body, kChatEventWriteDeadline);
  return {};
}

base::Status copySSE(const base::Context& cancellation, http::ResponseWriter& w,
                     httpclient::Reader& body, std::chrono::nanoseconds writeDeadline) {
  std::array<char, kCopyBuffer> buf;
  for (;;) {
    TRY(cancellation.Check());
    size_t n = TRY(body.Read(buf.data(), buf.size()));
    if (n == 0) return base::Ok();
    if (writeDeadline.count() > 0) w.SetWriteTimeout(writeDeadline);
    if (!w.Write(std::string_view(buf.data(), n))) {
      return base::Fail(base::ErrorKind::Network, "write event stream: connection is broken");
    }
    if (auto flushed = w.Flush(); !flushed && !Tolerated(flushed.error())) return flushed;
  }
}

}  // namespace clientserver
