/*
 * Checks the method and headers of a request byte by byte and stops at the first bad one, method
 * before headers. Method and header names share one token rule, while values follow a looser one.
 */
#include "httpclient/header_check.hpp"

#include <string>

#include "base/strings.hpp"

namespace httpclient {
namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case to lower: 'A' 0x41 becomes 0x61, while '[' 0x5b becomes
  // 0x7b, just past 'z'.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool ValidToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool ValidHeaderValue(std::string_view s) {
  // Unsigned matters: bytes from 0x80 up pass, where a signed char would be negative and fail the
  // < 0x20 test. An empty value passes too.
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

base::Status CheckRequestParts(std::string_view method,
                               const std::vector<std::pair<std::string, std::string>>& headers) {
  if (!ValidToken(method)) {
    return base::Fail(base::ErrorKind::InvalidArgument, "invalid method " + base::Quote(method));
  }
  for (const auto& [name, value] : headers) {
    if (!ValidToken(name)) {
      return base::Fail(base::ErrorKind::InvalidArgument,
                        "invalid header field name " + base::Quote(name));
    }
    if (!ValidHeaderValue(value)) {
      return base::Fail(base::ErrorKind::InvalidArgument,
                        "invalid header field value for " + base::Quote(name));
    }
  }
  return base::Ok();
}

}  // namespace httpclient
