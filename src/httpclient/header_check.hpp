// Checks of caller-supplied request parts before anything is sent: a header or method that could
// split or smuggle a request is refused.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace httpclient {

// A token: one or more of the characters allowed in header names and methods.
bool ValidToken(std::string_view s);
// No control character other than horizontal tab (so no CR, LF or NUL).
bool ValidHeaderValue(std::string_view s);

// The method and every header field; InvalidArgument naming the first bad one.
base::Status CheckRequestParts(std::string_view method,
                               const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace httpclient
