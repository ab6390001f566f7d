// Origins of absolute URLs: scheme, host and effective port in one normal form, so that two
// spellings of one server ("HTTPS://Store.Example:443/", "https://store.example:0443/" and
// "https://store.example/") compare equal. The one rule wherever a secret, an identity or a
// fetch is limited to a server: redirects of the outbound clients, source icons, install
// passwords and the cross-origin check of state-changing requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace urlcode {

struct Origin {
  std::string scheme;  // lower-case
  // Lower-case; an IPv6 literal in its shortest form, in brackets ("[::1]"). A trailing dot is
  // kept: "h." and "h" may be resolved differently.
  std::string host;
  // The explicit port as its number (":018931" is 18931), else the scheme's default (80 for
  // http, 443 for https); none for another scheme without a port.
  std::optional<uint16_t> port;

  bool operator==(const Origin&) const = default;
};

// A port as written after the colon: decimal digits only, leading zeros allowed, up to 65535.
// None for anything else (the empty text included).
std::optional<uint16_t> ParsePort(std::string_view digits);

// The origin of an absolute URL with a host (surrounding white space and user information
// ignored); none for any other text, and for a port that ParsePort refuses.
std::optional<Origin> OriginOf(std::string_view url);

// The origin that a request reached with this "Host" header value ("h", "h:8090", "[::1]:8090")
// over `scheme`; none for a value that is not a host with an optional port.
std::optional<Origin> HostOrigin(std::string_view scheme, std::string_view host);

// Both are absolute URLs with a host, on the same origin.
bool SameOrigin(std::string_view a, std::string_view b);

// The URL with its origin written in the normal form of Origin (scheme and host lower-cased, an
// IPv6 literal shortest, the port as its number and left out when it is the scheme's default);
// the text as it is when it has no origin.
std::string NormalizeOrigin(std::string_view url);

}  // namespace urlcode
