// Errors of the outbound clients and the bounded body readers that callers tell apart by kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace httpclient {

// Detail of the error for a body longer than the limit; kind base::ErrorKind::TooLarge, text
// "response exceeds <Limit> bytes".
struct responseTooLargeError {
  int64_t Limit = 0;
};

base::Error newResponseTooLargeError(int64_t limit);
// True when err (or what it wraps) is a responseTooLargeError.
bool IsResponseTooLarge(const base::Error& err);

// "METHOD \"url\": ", the start of every error text about a request. User information in the URL
// shows as "***": the texts reach logs and answers, the credentials must not.
std::string RequestErrorPrefix(std::string_view method, std::string_view url);

}  // namespace httpclient
