/*
 * Finds a URL's authority by searching for its delimiters, without parsing, and masks what comes
 * before the host.
 */
#include "urlcode/redact.hpp"

namespace urlcode {

std::string RedactUserinfo(std::string_view url) {
  size_t start = 0;
  if (url.starts_with("//")) {
    start = 2;
  } else if (size_t sep = url.find("://"); sep != std::string_view::npos) {
    start = sep + 3;
  } else {
    return std::string(url);
  }
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out += "***";
  out += url.substr(start + at);
  return out;
}

}  // namespace urlcode
