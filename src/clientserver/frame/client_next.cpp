#include "clientserver/frame/client_next.hpp"

#include <boost/url/parse.hpp>
#include <vector>

#include "base/strings.hpp"

namespace clientserver {
namespace {

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// Characters that browsers accept in a path, query or fragment although a strict URL reference
// does not; they are escaped before parsing so that only real faults (bad escapes, a host) are
// refused. A "#" after the first one belongs to the fragment.
std::string EscapeLenient(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  bool fragment = false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    bool escape = c >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '^' ||
                  c == '`' || c == '{' || c == '|' || c == '}' || c == '[' || c == ']' ||
                  (c == '#' && fragment);
    if (c == '#') fragment = true;
    if (escape) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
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
  const std::string escaped = EscapeLenient(next);  // the parsed view refers to it
  auto ref = boost::urls::parse_uri_reference(escaped);
  if (!ref || ref->has_authority() || ref->has_scheme()) return "/";
  if (RemoveDotSegments(ref->path()).starts_with("/auth/oidc")) return "/";
  return std::string(next);
}

}  // namespace clientserver
