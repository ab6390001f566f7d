/*
 * Relays a source's answer through memory: the body is held whole, up to the limit, before the
 * browser's answer is begun.
 */
#include "clientserver/frame/source_response.hpp"

#include "base/try.hpp"
#include "httpclient/bounded_body.hpp"

namespace clientserver {

base::Status writeBoundedSourceResponse(http::ResponseWriter& w, httpclient::Response& upstream,
                                        int64_t limit) {
  std::string body = TRY(httpclient::readLimitedBody(*upstream.body, limit));
  w.Header().Set("Content-Type", "application/json");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  // Both headers are in place before this call, because the status line starts the answer.
  w.WriteHeader(upstream.status);
  if (!w.Write(body)) {
    return base::Fail(base::ErrorKind::Network, "write relayed answer: connection is broken");
  }
  return base::Ok();
}

}  // namespace clientserver
