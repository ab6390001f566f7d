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

// Relays an error answer of the source as the ordinary relays do, and within their overall limit
// counted from the start of the exchange: at that limit end_exchange ends the body read, so an
// error body that the source never finishes is answered 502 instead of holding the browser and
// the user's stream slot for as long as the source keeps the connection.
apiResult<void> relayErrorAnswer(Server& s, http::ResponseWriter& w, const http::Request& r,
                                 httpclient::Response& answer, base::Context::TimePoint started,
                                 const base::Context::CancelFunc& end_exchange) {
  const auto& limit = s.httpClient->options().timeout;
  if (!limit) return relaySourceAnswer(w, answer, relayKind::kChat);
  auto [limited, release] = r.ctx.WithDeadline(started + *limit);
  base::Context::Registration at_limit = limited.OnDone(end_exchange);
  auto relayed = relaySourceAnswer(w, answer, relayKind::kChat);
  at_limit.Reset();
  release();
  return relayed;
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

  auto started = base::Context::Clock::now();
  // The exchange with the source ends with the browser's request, or at the ordinary relay's
  // limit when the source answers with an error (relayErrorAnswer).
  auto [exchange, end_exchange] = r.ctx.WithCancel();
  auto answer = s.streamClient->Send(exchange, out);
  if (!answer) return apiFail(sourceUnreachable(relayKind::kChat));
  // An error of the source is an answer like any relayed one, not an event stream.
  if (answer->status < 200 || answer->status > 299) {
    return relayErrorAnswer(s, w, r, *answer, started, end_exchange);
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
