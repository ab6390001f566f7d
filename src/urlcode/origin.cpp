#include "urlcode/origin.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace urlcode {
namespace {

namespace urls = boost::urls;

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<uint16_t> defaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

// The effective port: none means no port and no default; a port that is not a number up to
// 65535 makes the origin unreadable (outer none).
std::optional<std::optional<uint16_t>> effectivePort(urls::url_view u, std::string_view scheme) {
  std::string_view text = u.port();
  if (!u.has_port() || text.empty()) return std::optional(defaultPort(scheme));
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    if (n > 65535) return std::nullopt;
  }
  return std::optional<uint16_t>(static_cast<uint16_t>(n));
}

// An absolute URL with a host. Boost.URL takes "h:8a/" for the port 8 and the path "a/"; a path
// after an authority that does not begin with "/" means the port was not digits.
std::optional<urls::url_view> withHost(std::string_view url) {
  auto u = urls::parse_uri(trimmed(url));
  if (!u || !u->has_authority() || u->encoded_host().empty()) return std::nullopt;
  if (!u->encoded_path().empty() && !u->encoded_path().starts_with('/')) return std::nullopt;
  return *u;
}

}  // namespace

std::optional<Origin> OriginOf(std::string_view url) {
  auto u = withHost(url);
  if (!u) return std::nullopt;
  Origin o{lowerASCII(u->scheme()), lowerASCII(u->encoded_host()), std::nullopt};
  auto port = effectivePort(*u, o.scheme);
  if (!port) return std::nullopt;
  o.port = *port;
  return o;
}

bool SameOrigin(std::string_view a, std::string_view b) {
  auto x = OriginOf(a);
  auto y = OriginOf(b);
  return x && y && *x == *y;
}

std::string NormalizeOrigin(std::string_view url) {
  auto parsed = withHost(url);
  if (!parsed) return std::string(url);
  urls::url u(*parsed);
  std::string scheme = lowerASCII(u.scheme());
  auto port = effectivePort(u, scheme);
  if (!port) return std::string(url);
  u.set_scheme(scheme);
  u.set_encoded_host(lowerASCII(u.encoded_host()));
  if (u.has_port() && (u.port().empty() || *port == defaultPort(scheme))) u.remove_port();
  return std::string(u.buffer());
}

}  // namespace urlcode
