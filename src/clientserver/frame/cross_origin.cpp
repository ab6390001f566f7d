#include "clientserver/frame/cross_origin.hpp"

#include "base/strings.hpp"
#include "clientserver/frame/respond.hpp"
#include "urlcode/origin.hpp"

namespace clientserver {
namespace {

bool StateChanging(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

bool crossOriginAllowed(const http::Request& r) {
  if (!StateChanging(r.method)) return true;
  if (r.headers.Has("Sec-Fetch-Site")) {
    std::string site = base::ToLowerASCII(base::TrimSpace(r.headers.Get("Sec-Fetch-Site")));
    return site == "same-origin" || site == "none";
  }
  if (!r.headers.Has("Origin")) return true;
  auto origin = urlcode::OriginOf(r.headers.Get("Origin"));
  if (!origin) return false;  // "null" and other opaque origins
  // The request came over the Origin's scheme if it is same-origin: the Host names a server of
  // that scheme, and its port, or the scheme's default, is read by the same rule as the Origin's.
  std::string_view host = r.headers.Has("Host") ? r.headers.Get("Host") : r.host;
  auto reached = urlcode::HostOrigin(origin->scheme, base::TrimSpace(host));
  return reached && *reached == *origin;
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
