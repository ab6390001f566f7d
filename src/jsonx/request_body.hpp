// Strict reading of a JSON request body: size limit, exactly one value, clear reasons.
#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace jsonx {

// Largest accepted request body, in bytes.
inline constexpr int64_t kMaxRequestBodyBytes = 1048576;

// Deepest nesting of arrays and objects accepted in a parsed value.
inline constexpr size_t kMaxDepth = 500;

// Detail of the error (kind TooLarge) for a body over the limit.
struct BodyTooLarge {
  int64_t limit = kMaxRequestBodyBytes;
};

// Parses a request body that must hold exactly one JSON value, optionally followed by white
// space. `body_too_large` tells that the transport already cut the body at the limit. Errors:
// TooLarge (with BodyTooLarge) for a body over kMaxRequestBodyBytes; "EOF" for an empty body;
// "request body must contain a single JSON value" when a second value follows, with ": " and the
// parser's reason when other text follows; the parser's reason for a malformed first value.
base::Result<boost::json::value> ParseRequestBody(std::string_view body, bool body_too_large);

// Parses text that must be exactly one JSON value (white space around it allowed). The value is
// made in `sp` (the default heap when none is given); a reader that only looks at the value
// before it goes passes an arena (see ScratchArena).
base::Result<boost::json::value> ParseValue(std::string_view text,
                                            boost::json::storage_ptr sp = {});

}  // namespace jsonx
