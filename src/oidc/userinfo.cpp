/*
 * Asks the user-info endpoint with a bearer token and lets an answer through only after its
 * status, content type and JSON shape have been checked, in that order.
 */
#include "oidc/userinfo.hpp"

#include <string>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "oidc/fetch.hpp"

namespace oidc {

base::Result<boost::json::object> fetchUserInfo(const base::Context& ctx,
                                                const httpclient::Client& client,
                                                std::string_view endpoint,
                                                std::string_view access_token,
                                                const CallLimits& limits) {
  if (endpoint.empty()) {
    return base::Fail(base::ErrorKind::NotFound, "user info: the provider has no endpoint");
  }
  httpclient::Request req;
  req.url = std::string(endpoint);
  req.headers.emplace_back("Accept", "application/json");
  req.headers.emplace_back("Authorization", "Bearer " + std::string(access_token));
  auto resp = callProvider(ctx, client, req, limits);
  if (!resp) return base::Fail(base::Error::Wrap("user info: ", resp.error()));
  // Only 2xx goes on: a 302 or a 401 fails here, before the body is looked at.
  if (resp->status < 200 || resp->status > 299) {
    return base::Fail(base::ErrorKind::Protocol,
                      "user info: unexpected status " + std::to_string(resp->status));
  }
  // Media types are case-insensitive and may carry parameters, so the text is lowercased and only
  // its start compared: "Application/JWT; charset=utf-8" is still recognised.
  std::string type = base::ToLowerASCII(resp->ContentType());
  if (base::StartsWith(type, "application/jwt")) {
    return base::Fail(base::ErrorKind::Protocol, "user info: signed answers are not read");
  }
  auto doc = TRY(parseJSONAnswer("user info", *resp));
  if (!doc.is_object()) {
    return base::Fail(base::ErrorKind::Protocol, "user info: answer is not a JSON object");
  }
  // Moving out of the local document hands over the claims without a deep copy.
  return std::move(doc.get_object());
}

}  // namespace oidc
