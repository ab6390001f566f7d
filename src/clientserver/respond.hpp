// JSON answers, JSON error answers and strict request decoding, shared by every handler.
#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "jsonx/object_reader.hpp"

namespace clientserver {

// Sets "Content-Type: application/json", the status, then the value's JSON text and a line
// feed. A failure to write after the status went out is ignored.
void writeJSON(http::ResponseWriter& w, int status, const boost::json::value& v);

// {"error": {"code": code, "message": message}} with the status.
void writeError(http::ResponseWriter& w, int status, std::string_view code,
                std::string_view message);

// The body as one JSON value: at most 1 MiB, exactly one value (the JSON layer's reasons).
base::Result<boost::json::value> decodeJSONValue(const http::Request& r);

// Decodes the body into a request record: `read` maps the value strictly (unknown members
// refused). Every failure is an error the caller answers 400 "INVALID_JSON".
base::Status decodeJSON(const http::Request& r,
                        const std::function<base::Status(const boost::json::value&)>& read);

// decodeJSON then 400 "INVALID_JSON" "Invalid JSON request body" on failure; false when the
// answer has been written.
bool decodeJSONOrFail(http::ResponseWriter& w, const http::Request& r,
                      const std::function<base::Status(const boost::json::value&)>& read);

}  // namespace clientserver
