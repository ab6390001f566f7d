/*
 * Splits an address at its last colon and copies out the two sides. Brackets let a host contain
 * colons of its own; without them a second colon is an error. The port is not checked to be a
 * number.
 */
#include "base/hostport.hpp"

namespace base {
namespace {

std::unexpected<Error> AddrError(std::string_view addr, std::string_view why) {
  // An empty address is left out of the text, which is then the reason alone.
  std::string text =
      addr.empty() ? std::string(why) : "address " + std::string(addr) + ": " + std::string(why);
  return Fail(ErrorKind::InvalidArgument, std::move(text));
}

}  // namespace

Result<HostPort> SplitHostPort(std::string_view hostport) {
  constexpr std::string_view kMissingPort = "missing port in address";
  constexpr std::string_view kTooManyColons = "too many colons in address";
  const size_t colon = hostport.rfind(':');
  if (colon == std::string_view::npos) return AddrError(hostport, kMissingPort);
  HostPort out;
  size_t j = 0, k = 0;
  // Reading the first character is fine here: a colon was found, so the text is not empty.
  if (hostport[0] == '[') {
    // The first ']' must come just before the last ':'.
    const size_t end = hostport.find(']');
    if (end == std::string_view::npos) return AddrError(hostport, "missing ']' in address");
    if (end + 1 == hostport.size()) return AddrError(hostport, kMissingPort);
    if (end + 1 != colon) {
      // "[::1]:80:90" has too many colons, while "[::1]x:80" lacks a port right after the bracket.
      return AddrError(hostport, hostport[end + 1] == ':' ? kTooManyColons : kMissingPort);
    }
    out.host = std::string(hostport.substr(1, end - 1));
    j = 1;
    k = end + 1;
  } else {
    std::string_view host = hostport.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return AddrError(hostport, kTooManyColons);
    out.host = std::string(host);
  }
  // j and k skip the brackets already matched, so only stray ones are found. In "[::1]:80" the
  // search for '[' starts at 1 and that for ']' at 5.
  if (hostport.substr(j).find('[') != std::string_view::npos) {
    return AddrError(hostport, "unexpected '[' in address");
  }
  if (hostport.substr(k).find(']') != std::string_view::npos) {
    return AddrError(hostport, "unexpected ']' in address");
  }
  out.port = std::string(hostport.substr(colon + 1));
  return out;
}

}  // namespace base
