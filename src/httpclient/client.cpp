/*
 * Runs outbound exchanges on a shared transport, following redirects until an answer is final.
 * Fetch and Stream both start with Send, which hands back a response whose body is still to be
 * read; Fetch collects it under a byte limit, optionally through a decoder, while Stream passes it
 * piece by piece to callbacks. The functions at the end build transports and clients with preset
 * options.
 */
#include "httpclient/client.hpp"

#include "base/strings.hpp"
#include "base/try.hpp"
#include "httpclient/bounded_body.hpp"
#include "httpclient/errors.hpp"
#include "httpclient/redirect.hpp"

namespace httpclient {
namespace {

constexpr size_t kStreamPiece = 32 * 1024;
// How much of a redirect answer's body is read so that its connection can be reused.
constexpr size_t kRedirectDrain = 4 * 1024;

std::string Prefix(const Request& req) {
  return RequestErrorPrefix(req.method, req.url);
}

// The size check precedes each read, so with 4095 bytes read one more piece of up to 1024 is
// taken, ending at 5119 at most. A read error only ends the draining.
void Drain(Reader& body) {
  char buf[1024];
  size_t total = 0;
  while (total < kRedirectDrain) {
    auto n = body.Read(buf, sizeof buf);
    if (!n || *n == 0) return;
    total += *n;
  }
}

}  // namespace

Client::Client(ClientOptions options)
    : transport_(std::make_shared<Transport>(options.transport)), options_(std::move(options)) {}

Client::Client(std::shared_ptr<Transport> transport, ClientOptions options)
    : transport_(std::move(transport)), options_(std::move(options)) {}

base::Result<Response> Client::Send(const base::Context& ctx, const Request& req) const {
  // Set once before the loop, so all hops share one time budget instead of each getting a new one.
  std::optional<Transport::TimePoint> deadline;
  if (options_.timeout) deadline = base::Context::Clock::now() + *options_.timeout;

  Request current = req;
  for (int followed = 0;; ++followed) {
    Response resp = TRY(transport_->RoundTrip(ctx, current, deadline));
    if (!options_.follow_redirects || !IsFollowedRedirect(resp.status)) return resp;
    std::string location(resp.headers.Get("Location"));
    if (location.empty()) return resp;
    auto next_url = ResolveRedirect(current.url, location);
    if (!next_url) return base::Fail(base::Error::Wrap(Prefix(current), next_url.error()));
    Request next = RedirectedRequest(current, resp.status, *next_url, req.url);
    // With max_redirects 10, followed runs from 0 to 9 for the allowed hops; the eleventh redirect
    // arrives with followed at 10 and fails, naming the URL it would have gone to.
    if (followed >= options_.max_redirects) {
      return base::Fail(
          base::ErrorKind::Protocol,
          Prefix(next) + "stopped after " + std::to_string(options_.max_redirects) + " redirects");
    }
    Drain(*resp.body);
    current = std::move(next);
  }
}

base::Result<FetchedResponse> Client::Fetch(const base::Context& ctx, const Request& req,
                                            int64_t limit, BodyMode mode) const {
  auto resp = TRY(Send(ctx, req));
  std::unique_ptr<Reader> decoded;  // reads from resp.body, so it goes first
  Reader* reader = resp.body.get();
  if (mode == BodyMode::SourceEncoding) {
    auto r = TRY(sourceResponseBody(resp));
    decoded = std::move(r);
    reader = decoded.get();
  }
  auto body = TRY(readLimitedBody(*reader, limit));
  return FetchedResponse{resp.status, std::move(resp.headers), std::move(body)};
}

base::Status Client::Stream(const base::Context& ctx, const Request& req, const OnHead& on_head,
                            const OnData& on_data) const {
  auto resp = TRY(Send(ctx, req));
  if (!on_head(resp.status, resp.headers)) return base::Ok();
  std::string buf(kStreamPiece, '\0');
  for (;;) {
    auto n = TRY(resp.body->Read(buf.data(), buf.size()));
    if (n == 0) return base::Ok();
    // The view points into buf, which the next read overwrites, so on_data must copy what it wants
    // to keep.
    if (!on_data(std::string_view(buf.data(), n))) return base::Ok();
  }
}

std::shared_ptr<Transport> newHTTPTransport() {
  return std::make_shared<Transport>(TransportOptions{});
}

HTTPClients newHTTPClients() {
  ClientOptions bounded;
  bounded.timeout = std::chrono::seconds(30);
  return HTTPClients{Client(newHTTPTransport(), bounded), Client(newHTTPTransport(), {})};
}

Client noRedirectClient(const Client& client) {
  ClientOptions options = client.options();
  options.follow_redirects = false;
  return Client(client.transport(), options);
}

}  // namespace httpclient
