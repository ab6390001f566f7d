/*
 * Runs a single provider request within a time and size bound and reads the answer as JSON.
 * fetchJSONObject checks the status between callProvider and parseJSONAnswer, so an answer outside
 * 2xx fails before its body is parsed. A caller that wants the body of an error answer uses those
 * two functions directly.
 */
#include "oidc/fetch.hpp"

#include <boost/json/object.hpp>
#include <string>

#include "base/try.hpp"
#include "jsonx/request_body.hpp"

namespace oidc {

httpclient::Client newProviderClient(const CallLimits& limits) {
  httpclient::ClientOptions options;
  options.timeout = limits.timeout;
  options.transport.response_header_timeout = limits.timeout;
  // The dial limit is only ever lowered: under a call limit of 10 s, a dial limit of 30 s becomes
  // 10 s and one of 5 s stays.
  if (options.transport.dial_timeout > limits.timeout)
    options.transport.dial_timeout = limits.timeout;
  return httpclient::Client(options);
}

base::Result<httpclient::FetchedResponse> callProvider(const base::Context& ctx,
                                                       const httpclient::Client& client,
                                                       const httpclient::Request& req,
                                                       const CallLimits& limits) {
  auto [call_ctx, cancel] = ctx.WithTimeout(limits.timeout);
  auto resp = client.Fetch(call_ctx, req, limits.max_body);
  // Fetch has returned by now with the body in hand, so ending the derived context cannot cut off
  // a read.
  cancel();
  return resp;
}

base::Result<boost::json::value> parseJSONAnswer(std::string_view what,
                                                 const httpclient::FetchedResponse& resp) {
  auto v = jsonx::ParseValue(resp.body);
  if (!v)
    return base::Fail(
        base::Error::Wrap(base::ErrorKind::Protocol, std::string(what) + ": ", v.error()));
  return v;
}

base::Result<boost::json::object> fetchJSONObject(const base::Context& ctx,
                                                  const httpclient::Client& client,
                                                  const httpclient::Request& req,
                                                  const CallLimits& limits, std::string_view what) {
  auto resp = callProvider(ctx, client, req, limits);
  if (!resp) return base::Fail(base::Error::Wrap(std::string(what) + ": ", resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    return base::Fail(base::ErrorKind::Protocol,
                      std::string(what) + ": unexpected status " + std::to_string(resp->status));
  }
  auto v = TRY(parseJSONAnswer(what, *resp));
  if (!v.is_object()) {
    return base::Fail(base::ErrorKind::Protocol,
                      std::string(what) + ": answer is not a JSON object");
  }
  // The value is a local about to go away, so its object is moved out instead of copied.
  return std::move(v.get_object());
}

}  // namespace oidc
