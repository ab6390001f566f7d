// The answer conventions of the JSON API, shared by every handler:
//
//  - apiError: the one error value of the API (status, code, message), written as
//    {"error": {"code": code, "message": message}}.
//  - Input readers return apiResult<T>: the value read, or the apiError to answer.
//  - JSON handlers return apiResponse: the answer (status and JSON value) or an apiError;
//    serveJSON makes such a handler a router handler that writes either.
//  - Streaming and redirecting handlers use the http::ResponseWriter directly, with writeJSON
//    and writeError for their JSON parts.
//  - Request bodies are decoded by readJSONBody (strict, at most 1 MiB, one value).
#pragma once

#include <boost/json/value.hpp>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "http/handler.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace clientserver {

// An error answer of the API.
struct apiError {
  int status = 500;
  std::string code;
  std::string message;
};

// A JSON answer: the status and the value written as its body.
struct apiAnswer {
  int status = 200;
  boost::json::value body;
};

// A value read from a request, or the error to answer.
template <class T>
using apiResult = std::expected<T, apiError>;

// What a JSON handler returns.
using apiResponse = apiResult<apiAnswer>;

inline std::unexpected<apiError> apiFail(apiError e) {
  return std::unexpected<apiError>(std::move(e));
}
inline std::unexpected<apiError> apiFail(int status, std::string_view code,
                                         std::string_view message) {
  return apiFail(apiError{status, std::string(code), std::string(message)});
}

// The result with a failure replaced by the API error `e` (the cause is not shown to the caller).
template <class T>
apiResult<T> failAs(std::expected<T, base::Error> r, const apiError& e) {
  if (!r) return apiFail(e);
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// 401 "CLIENT_AUTH_REQUIRED": the answer of every route that needs an identity and has none.
apiError clientAuthRequired();

// 503 "STREAM_LIMIT_REACHED" "Too many open event streams": a stream refused by the stream
// lane's cap or by the cap of one user.
apiError streamLimitReached();

// 503 "TOO_MANY_REQUESTS" "Too many requests of this user are in progress": a request refused
// because its user's share of the request workers has every running and waiting place taken.
apiError tooManyRequests();

// Sets "Content-Type: application/json", the status, then the value's JSON text and a line
// feed. A failure to write after the status went out is ignored.
void writeJSON(http::ResponseWriter& w, int status, const boost::json::value& v);
// The body writeJSON writes for the value.
std::string encodeJSONBody(const boost::json::value& v);
// writeJSON with the body made already.
void writeJSONBody(http::ResponseWriter& w, int status, std::string_view body);

// {"error": {"code": code, "message": message}} with the status.
void writeError(http::ResponseWriter& w, int status, std::string_view code,
                std::string_view message);
void writeError(http::ResponseWriter& w, const apiError& e);

// Writes the answer or the error.
void writeAPIResponse(http::ResponseWriter& w, const apiResponse& response);

// A JSON handler as the router takes it: runs h and writes what it returns.
using JSONHandler = std::function<apiResponse(http::Request&)>;
http::Handler serveJSON(JSONHandler h);

// The body as one JSON value: at most 1 MiB, exactly one value (the JSON layer's reasons).
base::Result<boost::json::value> decodeJSONValue(const http::Request& r);

// Decodes the body into a request record: `read` maps the value strictly (unknown members
// refused).
base::Status decodeJSON(const http::Request& r,
                        const std::function<base::Status(const boost::json::value&)>& read);

// decodeJSON; every failure is 400 "INVALID_JSON" "Invalid JSON request body".
apiResult<void> readJSONBody(const http::Request& r,
                             const std::function<base::Status(const boost::json::value&)>& read);

}  // namespace clientserver
