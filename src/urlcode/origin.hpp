// Origins of absolute URLs: scheme, host and effective port in one normal form, so that two
// spellings of one server ("HTTPS://Store.Example:443/" and "https://store.example/") compare
// equal. Used wherever a secret or a fetch is limited to a source's own server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace urlcode {

struct Origin {
  std::string scheme;  // lower-case
  std::string host;    // lower-case; an IP literal as written (IPv6 in brackets)
  // The explicit port, else the scheme's default (80 for http, 443 for https); none for another
  // scheme without a port.
  std::optional<uint16_t> port;

  bool operator==(const Origin&) const = default;
};

// The origin of an absolute URL with a host (surrounding white space ignored); none for any other
// text, and for a port that is not a number up to 65535.
std::optional<Origin> OriginOf(std::string_view url);

// Both are absolute URLs with a host, on the same origin.
bool SameOrigin(std::string_view a, std::string_view b);

// The URL with its scheme and host lower-cased and a port that is empty or the scheme's default
// dropped; the text as it is when it has no origin.
std::string NormalizeOrigin(std::string_view url);

}  // namespace urlcode
