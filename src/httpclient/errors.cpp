/*
 * Builds the too-large error with its limit attached as typed detail, which the check looks up
 * instead of matching text, and the prefix naming a request in error messages.
 */
#include "httpclient/errors.hpp"

#include <string>

#include "base/strings.hpp"
#include "urlcode/redact.hpp"

namespace httpclient {

base::Error newResponseTooLargeError(int64_t limit) {
  return base::Error::WithDetail(base::ErrorKind::TooLarge,
                                 "response exceeds " + std::to_string(limit) + " bytes",
                                 responseTooLargeError{limit});
}

bool IsResponseTooLarge(const base::Error& err) {
  return err.As<responseTooLargeError>() != nullptr;
}

// Redaction runs on the raw URL, before quoting can change it.
std::string RequestErrorPrefix(std::string_view method, std::string_view url) {
  return std::string(method) + " " + base::Quote(urlcode::RedactUserinfo(url)) + ": ";
}

}  // namespace httpclient
