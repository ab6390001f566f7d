// One bounded provider call: the call deadline on top of the caller's context, the answer body
// capped, and JSON answers read as exactly one value.
#pragma once

#include <boost/json/value.hpp>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "httpclient/client.hpp"
#include "oidc/limits.hpp"

namespace oidc {

// An outbound client of its own for provider calls: the call deadline bounds the whole exchange
// and the wait for the answer's head.
httpclient::Client newProviderClient(const CallLimits& limits);

// Sends the request under ctx and limits.timeout and reads at most limits.max_body bytes of the
// answer, whatever its status.
base::Result<httpclient::FetchedResponse> callProvider(const base::Context& ctx,
                                                       const httpclient::Client& client,
                                                       const httpclient::Request& req,
                                                       const CallLimits& limits);

// The answer body as one JSON value. `what` names the call in error texts.
base::Result<boost::json::value> parseJSONAnswer(std::string_view what,
                                                 const httpclient::FetchedResponse& resp);

// callProvider, then a 2xx status ("<what>: unexpected status N" otherwise) and one JSON object.
base::Result<boost::json::object> fetchJSONObject(const base::Context& ctx,
                                                  const httpclient::Client& client,
                                                  const httpclient::Request& req,
                                                  const CallLimits& limits, std::string_view what);

}  // namespace oidc
