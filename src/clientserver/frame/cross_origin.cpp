#include "clientserver/frame/cross_origin.hpp"

#include <boost/url/parse.hpp>

#include "base/strings.hpp"
#include "clientserver/frame/respond.hpp"

namespace clientserver {
namespace {

bool StateChanging(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// "host:port" of an origin, with the scheme's default port left out, lower-cased.
std::optional<std::string> OriginHost(std::string_view origin) {
  auto u = boost::urls::parse_absolute_uri(origin);
  if (!u || !u->has_authority()) return std::nullopt;
  std::string host = base::ToLowerASCII(u->encoded_host());
  std::string scheme = base::ToLowerASCII(u->scheme());
  std::string port(u->port());
  if (!port.empty() &&
      !((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))) {
    host += ":" + port;
  }
  return host;
}

std::string NormalHost(std::string_view host) {
  std::string h = base::ToLowerASCII(base::TrimSpace(host));
  for (std::string_view def : {":80", ":443"}) {
    if (h.ends_with(def)) {
      h.resize(h.size() - def.size());
      break;
    }
  }
  return h;
}

}  // namespace

bool crossOriginAllowed(const http::Request& r) {
  if (!StateChanging(r.method)) return true;
  if (r.headers.Has("Sec-Fetch-Site")) {
    std::string site = base::ToLowerASCII(base::TrimSpace(r.headers.Get("Sec-Fetch-Site")));
    return site == "same-origin" || site == "none";
  }
  if (!r.headers.Has("Origin")) return true;
  auto origin = OriginHost(base::TrimSpace(r.headers.Get("Origin")));
  if (!origin) return false;  // "null" and other opaque origins
  std::string host = r.headers.Has("Host") ? std::string(r.headers.Get("Host")) : r.host;
  return *origin == NormalHost(host);
}

http::Handler protectCrossOrigin(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    if (!crossOriginAllowed(r)) {
      writeError(w, 403, "FORBIDDEN", "Cross-origin request refused");
      return;
    }
    next(w, r);
  };
}

}  // namespace clientserver
