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

// An absolute URL with a host. Boost.URL takes "h:8a/" for the port 8 and the path "a/"; a path
// after an authority that does not begin with "/" means the port was not digits.
std::optional<urls::url_view> withHost(std::string_view url) {
  auto u = urls::parse_uri(trimmed(url));
  if (!u || !u->has_authority() || u->encoded_host().empty()) return std::nullopt;
  if (!u->encoded_path().empty() && !u->encoded_path().starts_with('/')) return std::nullopt;
  return *u;
}

std::optional<Origin> originOfParsed(urls::url_view u) {
  Origin o{lowerASCII(u.scheme()), lowerASCII(u.encoded_host()), std::nullopt};
  if (u.host_type() == urls::host_type::ipv6) {
    o.host = "[" + u.host_ipv6_address().to_string() + "]";
  }
  if (!u.has_port() || u.port().empty()) {
    o.port = defaultPort(o.scheme);
    return o;
  }
  o.port = ParsePort(u.port());
  if (!o.port) return std::nullopt;
  return o;
}

}  // namespace

std::optional<uint16_t> ParsePort(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    if (n > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(n);
}

std::optional<Origin> OriginOf(std::string_view url) {
  auto u = withHost(url);
  if (!u) return std::nullopt;
  return originOfParsed(*u);
}

std::optional<Origin> HostOrigin(std::string_view scheme, std::string_view host) {
  // Only a host and a port: nothing that would read as user information, a path, a query or a
  // fragment once the value stands in a URL.
  if (scheme.empty() || host.empty()) return std::nullopt;
  for (char c : host) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@') {
      return std::nullopt;
    }
  }
  std::string url(scheme);
  url += "://";
  url += host;
  url += '/';
  auto o = OriginOf(url);
  if (!o || o->scheme != lowerASCII(scheme)) return std::nullopt;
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
  auto o = originOfParsed(*parsed);
  if (!o) return std::string(url);
  urls::url u(*parsed);
  u.set_scheme(o->scheme);
  u.set_encoded_host(o->host);
  if (!o->port || o->port == defaultPort(o->scheme)) {
    u.remove_port();
  } else {
    u.set_port_number(*o->port);
  }
  return std::string(u.buffer());
}

}  // namespace urlcode
