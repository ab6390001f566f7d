#include "httpclient/redirect.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/strings.hpp"
#include "urlcode/origin.hpp"

namespace httpclient {
namespace {

void DropHeaders(Request& r, bool (*drop)(std::string_view)) {
  std::erase_if(r.headers, [&](const auto& h) { return drop(h.first); });
}

// `to` with the user information of `from` when it has none of its own. libcurl does HTTP Basic
// from a URL's user information; a Location written absolute (as most servers write one) names
// the origin without it, where a relative one keeps the authority of the URL it resolves against.
// A Location's own user information is the server's choice and stays.
std::string WithUserinfoOf(std::string_view from, std::string to) {
  auto source = boost::urls::parse_uri(from);
  if (!source || !source->has_userinfo()) return to;
  auto dest = boost::urls::parse_uri(to);
  if (!dest || dest->has_userinfo()) return to;
  boost::urls::url with(*dest);
  with.set_encoded_userinfo(source->encoded_userinfo());
  return std::string(with.buffer());
}

bool IsBodyHeader(std::string_view name) {
  for (std::string_view h : {"Content-Type", "Content-Encoding", "Content-Language",
                             "Content-Location", "Content-Length"}) {
    if (base::EqualFoldASCII(name, h)) return true;
  }
  return false;
}

}  // namespace

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

base::Result<std::string> ResolveRedirect(std::string_view from_url, std::string_view location) {
  auto base_url = boost::urls::parse_uri(from_url);
  auto ref = boost::urls::parse_uri_reference(base::TrimSpace(location));
  auto bad = [&](const boost::system::error_code& ec) {
    return base::Fail(base::ErrorKind::Protocol, "failed to parse Location header " +
                                                     base::Quote(location) + ": " + ec.message());
  };
  if (!base_url) return bad(base_url.error());
  if (!ref) return bad(ref.error());
  boost::urls::url dest;
  if (auto rv = boost::urls::resolve(*base_url, *ref, dest); !rv) return bad(rv.error());
  dest.remove_fragment();
  return std::string(dest.buffer());
}

bool IsOriginBoundHeader(std::string_view name) {
  for (std::string_view h : {"Authorization", "Cookie", "X-Source-Password"}) {
    if (base::EqualFoldASCII(name, h)) return true;
  }
  constexpr std::string_view kClientPrefix = "x-nimbro-client-";
  return name.size() >= kClientPrefix.size() &&
         base::EqualFoldASCII(name.substr(0, kClientPrefix.size()), kClientPrefix);
}

Request RedirectedRequest(const Request& previous, int status, std::string to_url,
                          std::string_view original_url) {
  Request next = previous;
  next.url = std::move(to_url);
  bool to_get = ((status == 301 || status == 302) && previous.method == "POST") ||
                (status == 303 && previous.method != "GET" && previous.method != "HEAD");
  if (to_get) {
    next.method = "GET";
    next.body.clear();
    DropHeaders(next, IsBodyHeader);
  }
  // The previous request already lost them once the chain left the origin; they stay dropped
  // even if a later hop comes back. The credentials in the URL likewise go along only from a hop
  // on the origin to the next one there.
  if (!urlcode::SameOrigin(original_url, next.url)) {
    DropHeaders(next, IsOriginBoundHeader);
  } else if (urlcode::SameOrigin(previous.url, next.url)) {
    next.url = WithUserinfoOf(previous.url, std::move(next.url));
  }
  return next;
}

}  // namespace httpclient
