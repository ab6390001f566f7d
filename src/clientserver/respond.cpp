/*
 * Writes JSON answers and decodes JSON request bodies. Errors go through writeJSON like any other
 * value, and decodeJSONOrFail joins the two sides by answering a failed decode itself.
 */
#include "clientserver/respond.hpp"

#include <boost/json/object.hpp>

#include "jsonx/encode.hpp"
#include "jsonx/request_body.hpp"

namespace clientserver {

void writeJSON(http::ResponseWriter& w, int status, const boost::json::value& v) {
  // The text is complete before the status goes out; headers must be set before WriteHeader, and
  // the body follows it.
  std::string body;
  jsonx::EncodeTo(body, v);
  body += '\n';
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  w.Write(body);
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

base::Result<boost::json::value> decodeJSONValue(const http::Request& r) {
  // The flag goes along because r.body alone does not show that the request was longer.
  return jsonx::ParseRequestBody(r.body, r.body_too_large);
}

base::Status decodeJSON(const http::Request& r,
                        const std::function<base::Status(const boost::json::value&)>& read) {
  auto v = decodeJSONValue(r);
  if (!v) return base::Fail(v.error());
  return read(*v);
}

bool decodeJSONOrFail(http::ResponseWriter& w, const http::Request& r,
                      const std::function<base::Status(const boost::json::value&)>& read) {
  // The detailed reason in st is dropped, so the browser sees one fixed message. On false the
  // caller must return without writing again.
  if (auto st = decodeJSON(r, read); !st) {
    writeError(w, 400, "INVALID_JSON", "Invalid JSON request body");
    return false;
  }
  return true;
}

}  // namespace clientserver
