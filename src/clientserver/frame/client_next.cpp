#include "clientserver/frame/client_next.hpp"

#include <boost/url/parse.hpp>
#include <vector>

#include "base/strings.hpp"
#include "urlcode/urlcode.hpp"

namespace clientserver {
namespace {

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// The path with "." and ".." segments resolved, as a browser resolves it before requesting it.
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  for (std::string_view rest = path; !rest.empty();) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    if (seg.empty() && segments.empty()) continue;  // the leading "/"
    segments.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : segments) {
    out.push_back('/');
    out.append(seg);
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::string sanitizeClientNext(std::string_view text) {
  const std::string_view next = base::TrimSpace(text);
  if (next.empty()) return "/";
  if (next.starts_with("http://") || next.starts_with("https://")) return "/";
  if (next.starts_with("//")) return "/";
  if (next.front() != '/') return "/";
  for (char ch : next) {
    // Browsers read a backslash as "/", so "/\evil.example" would lead to another host.
    if (ch == '\\' || IsControl(static_cast<unsigned char>(ch))) return "/";
  }
  // What browsers accept although a strict reference does not is escaped before parsing, so
  // that only real faults (bad escapes, a host) are refused; the parsed view refers to it.
  const std::string escaped = urlcode::EscapeLenientReference(next);
  auto ref = boost::urls::parse_uri_reference(escaped);
  if (!ref || ref->has_authority() || ref->has_scheme()) return "/";
  if (RemoveDotSegments(ref->path()).starts_with("/auth/oidc")) return "/";
  return std::string(next);
}

}  // namespace clientserver
