// Answers of source servers passed on to the browser whole, within a byte limit.
#pragma once

#include <cstdint>

#include "base/error.hpp"
#include "http/response_writer.hpp"
#include "httpclient/message.hpp"

namespace clientserver {

// Reads the source's answer body with readLimitedBody and, when it fits, writes the source's
// status and body bytes unchanged. The answer is always served as "application/json" with
// "X-Content-Type-Options: nosniff", whatever the source declared: a source must not be able to
// serve a page that runs script on the service's origin. No other header of the source's
// answer is passed on.
//
// A read failure (responseTooLargeError beyond the limit) is returned before anything is
// written, so the caller can still answer with an error of its own; once the browser answer
// has its status (ResponseWriter::Status), a failure is the browser's connection. The source's
// answer body is left to the caller.
base::Status writeBoundedSourceResponse(http::ResponseWriter& w, httpclient::Response& upstream,
                                        int64_t limit);

}  // namespace clientserver
