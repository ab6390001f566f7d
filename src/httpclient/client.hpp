// Client: the outbound HTTP client of the service. A cheap value: copies share the transport and
// its connections; safe for use by any number of threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "httpclient/message.hpp"
#include "httpclient/transport.hpp"

namespace httpclient {

struct ClientOptions {
  TransportOptions transport;  // used when the client makes its own transport
  // Limit of one exchange: connection, redirects and reading the whole body. None: only the
  // context's deadline (the response header timeout still applies).
  std::optional<std::chrono::milliseconds> timeout;
  bool follow_redirects = true;
  int max_redirects = 10;
};

class Client {
 public:
  using OnHead = std::function<bool(int status, const Headers& headers)>;
  using OnData = std::function<bool(std::string_view chunk)>;

  // A client on a transport of its own.
  explicit Client(ClientOptions options = {});
  Client(std::shared_ptr<Transport> transport, ClientOptions options);

  // Sends the request and returns the final answer once its head has arrived; the caller reads
  // the body from it. Redirects (301, 302, 303, 307, 308 with a Location) are followed up to
  // max_redirects times unless the client does not follow them; see redirect.hpp for what goes
  // along. A method, header name or header value that could break the request is refused before
  // anything is sent. A request whose method is not idempotent (POST, PATCH) goes on a new
  // connection and is never sent twice: when its connection dies before the answer, the exchange
  // fails (Network). Errors keep their kind: DeadlineExceeded, Canceled, Network,
  // InvalidArgument, Protocol.
  base::Result<Response> Send(const base::Context& ctx, const Request& req) const;

  // Send, then the whole body read with at most limit bytes after decoding (responseTooLargeError
  // beyond). SourceEncoding decodes it per its "Content-Encoding" first (sourceResponseBody).
  base::Result<FetchedResponse> Fetch(const base::Context& ctx, const Request& req, int64_t limit,
                                      BodyMode mode = BodyMode::Transparent) const;

  // Send, then on_head once with the final answer's head and on_data with each piece of the body
  // as it arrives; either returning false ends the exchange early without error.
  base::Status Stream(const base::Context& ctx, const Request& req, const OnHead& on_head,
                      const OnData& on_data) const;

  const ClientOptions& options() const { return options_; }
  const std::shared_ptr<Transport>& transport() const { return transport_; }

 private:
  std::shared_ptr<Transport> transport_;
  ClientOptions options_;
};

struct HTTPClients {
  Client httpClient;    // 30 s per exchange
  Client streamClient;  // no overall limit, for event streams
};

// A transport with the service's settings (see TransportOptions).
std::shared_ptr<Transport> newHTTPTransport();
// The two clients of the service, each on its own transport.
HTTPClients newHTTPClients();
// A copy of client (same transport, same limit) that never follows a redirect: a 3xx answer is
// the final answer.
Client noRedirectClient(const Client& client);

}  // namespace httpclient
