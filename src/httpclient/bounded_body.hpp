// Readers that never hold more than a stated number of body bytes, and the source-encoding
// decoder that runs before the limit is applied.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "httpclient/message.hpp"
#include "httpclient/reader.hpp"

namespace httpclient {

// Reads until the end or until limit + 1 bytes were read. More than limit bytes fail with
// responseTooLargeError (the bytes are dropped); a read error is returned as it is. The reader
// is not drained past limit + 1 bytes.
base::Result<std::string> readLimitedBody(Reader& body, int64_t limit);
base::Result<std::string> readLimitedBody(std::string_view body, int64_t limit);

// readLimitedBody, then exactly one JSON value with only white space after it: a second value
// fails with "response must contain one JSON value", other trailing bytes with
// "response must contain one JSON value: <reason>". Mapping the value into a record is the
// caller's job.
base::Result<boost::json::value> decodeLimitedJSON(Reader& body, int64_t limit);
base::Result<boost::json::value> decodeLimitedJSON(std::string_view body, int64_t limit);

// A reader of the response body decoded per its "Content-Encoding" (all values joined with ",",
// trimmed, lower-cased): "br" Brotli, "gzip" gzip (its header is read here: a broken or missing
// header is the error), "" or "identity" the body itself. Anything else, several encodings
// included, fails with "unsupported source content encoding <quoted value>". The reader reads
// from response.body, which must outlive it.
base::Result<std::unique_ptr<Reader>> sourceResponseBody(Response& response);

}  // namespace httpclient
