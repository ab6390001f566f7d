// The provider's user-info endpoint, asked with the access token of a code exchange.
#pragma once

#include <boost/json/object.hpp>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "httpclient/client.hpp"
#include "oidc/limits.hpp"

namespace oidc {

// The claims of the user-info answer (a JSON object). An empty endpoint (the provider has none),
// a non-2xx answer, a signed (JWT) answer and an answer that is not a JSON object are errors.
base::Result<boost::json::object> fetchUserInfo(const base::Context& ctx,
                                                const httpclient::Client& client,
                                                std::string_view endpoint,
                                                std::string_view access_token,
                                                const CallLimits& limits);

}  // namespace oidc
