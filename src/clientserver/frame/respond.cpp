/*
 * Writes the API's JSON answers and decodes its JSON requests. Successes and errors both end in
 * writeJSON, which encodes the whole body before writeJSONBody sends anything. On the way in,
 * decodeJSON parses the body and passes the value to the caller's reader, and readJSONBody folds a
 * failure of either step into one API error.
 */
#include "clientserver/frame/respond.hpp"

#include <boost/json/object.hpp>

#include "base/try.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/request_body.hpp"

namespace clientserver {

apiError clientAuthRequired() {
  return {401, "CLIENT_AUTH_REQUIRED", "Nimbro OIDC login is required"};
}

apiError streamLimitReached() {
  return {503, "STREAM_LIMIT_REACHED", "Too many open event streams"};
}

apiError tooManyRequests() {
  return {503, "TOO_MANY_REQUESTS", "Too many requests of this user are in progress"};
}

std::string encodeJSONBody(const boost::json::value& v) {
  std::string body;
  jsonx::EncodeTo(body, v);
  body += '\n';
  return body;
}

void writeJSONBody(http::ResponseWriter& w, int status, std::string_view body) {
  // Set before the status goes out, because header fields added afterwards would not reach the
  // client.
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  w.Write(body);
}

void writeJSON(http::ResponseWriter& w, int status, const boost::json::value& v) {
  writeJSONBody(w, status, encodeJSONBody(v));
}

void writeError(http::ResponseWriter& w, int status, std::string_view code,
                std::string_view message) {
  boost::json::object err;
  err["code"] = code;
  err["message"] = message;
  boost::json::object body;
  body["error"] = std::move(err);
  writeJSON(w, status, body);
}

void writeError(http::ResponseWriter& w, const apiError& e) {
  writeError(w, e.status, e.code, e.message);
}

void writeAPIResponse(http::ResponseWriter& w, const apiResponse& response) {
  if (!response) {
    writeError(w, response.error());
    return;
  }
  writeJSON(w, response->status, response->body);
}

http::Handler serveJSON(JSONHandler h) {
  // h returns before anything is written, so a failure found late in it can still choose the
  // status.
  return
      [h = std::move(h)](http::ResponseWriter& w, http::Request& r) { writeAPIResponse(w, h(r)); };
}

base::Result<boost::json::value> decodeJSONValue(const http::Request& r) {
  return jsonx::ParseRequestBody(r.body, r.body_too_large);
}

base::Status decodeJSON(const http::Request& r,
                        const std::function<base::Status(const boost::json::value&)>& read) {
  // A parse failure returns here, so read runs only on a completely parsed value.
  auto v = TRY(decodeJSONValue(r));
  return read(v);
}

apiResult<void> readJSONBody(const http::Request& r,
                             const std::function<base::Status(const boost::json::value&)>& read) {
  // The cause is dropped. Anything read stored before failing is not undone, so callers must not
  // use its target after an error.
  if (!decodeJSON(r, read)) return apiFail(400, "INVALID_JSON", "Invalid JSON request body");
  return {};
}

}  // namespace clientserver
