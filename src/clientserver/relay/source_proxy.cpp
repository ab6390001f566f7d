/*
 * Sends one request to a source and passes its answer to the browser. proxySourceRequest checks
 * the URL, assembles the request, sends it and leaves the answer to relaySourceAnswer. An error is
 * returned only while the browser's response is unwritten, so the caller can still answer with it.
 */
#include "clientserver/relay/source_proxy.hpp"

#include <boost/url/parse.hpp>

#include "base/try.hpp"
#include "clientserver/frame/source_response.hpp"
#include "httpclient/errors.hpp"

namespace clientserver {

apiResult<std::string> readRelayBody(const http::Request& r, int64_t limit) {
  // The server has read the body up to one byte past its own 1 MiB cap.
  if (r.body_too_large || r.body.size() > static_cast<size_t>(limit)) {
    return apiFail(413, "REQUEST_TOO_LARGE", "Request body is too large");
  }
  return r.body;
}

apiResult<void> checkRelayURL(std::string_view url) {
  // parse_uri demands a scheme, unlike the parse_uri_reference behind the API base, so relative
  // URLs stop here.
  auto u = boost::urls::parse_uri(url);
  if (!u ||
      !(u->scheme_id() == boost::urls::scheme::http ||
        u->scheme_id() == boost::urls::scheme::https) ||
      u->host().empty()) {
    return apiFail(422, "SOURCE_URL_INVALID", "Source URL is invalid");
  }
  return {};
}

apiError sourceUnreachable(relayKind kind) {
  if (kind == relayKind::kComment) {
    return {502, "SOURCE_COMMENT_FAILED", "Could not reach source comments"};
  }
  return {502, "SOURCE_CHAT_FAILED", "Could not reach source chat"};
}

apiResult<void> proxySourceRequest(Server& s, http::ResponseWriter& w, const http::Request& r,
                                   const ent::ClientSource& source, std::string_view displayName,
                                   relayKind kind, std::string method, std::string url,
                                   std::optional<std::string> body) {
  // Must come before s.httpClient is used below.
  s.ensureHTTPClients();
  TRY(checkRelayURL(url));
  httpclient::Request out;
  out.method = std::move(method);
  out.url = std::move(url);
  if (body) out.body = std::move(*body);
  if (out.method == "POST") out.headers.emplace_back("Content-Type", "application/json");
  // Replaces only headers of its own names, so the Content-Type set above stays.
  applySourceProxyHeaders(out, r, source, displayName, kind);

  auto answer = s.httpClient->Send(r.ctx, out);
  if (!answer) return apiFail(sourceUnreachable(kind));
  return relaySourceAnswer(w, *answer, kind);
}

apiResult<void> relaySourceAnswer(http::ResponseWriter& w, httpclient::Response& answer,
                                  relayKind kind) {
  auto written = writeBoundedSourceResponse(w, answer, kRelayBodyLimit);
  // A nonzero status means the response has already begun. Returning success then keeps the route
  // wrapper from writing a second answer into it.
  if (written || w.Status() != 0) return {};  // relayed, or the browser went away meanwhile
  if (httpclient::IsResponseTooLarge(written.error())) {
    return apiFail(502, "SOURCE_RESPONSE_TOO_LARGE", "Source response is too large");
  }
  return apiFail(sourceUnreachable(kind));
}

}  // namespace clientserver
