#include "http/request.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>

#include "base/strings.hpp"
#include "http/cookie.hpp"

namespace http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one query component with "+" as a blank; none when an escape is malformed.
std::optional<std::string> DecodeQueryPart(std::string_view s) {
  auto pct = boost::urls::make_pct_string_view(s);
  if (!pct) return std::nullopt;
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  std::string out;
  out.reserve(pct->decoded_size());
  for (char c : boost::urls::decode_view(*pct, opts)) out.push_back(c);
  return out;
}

}  // namespace

bool PercentDecode(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    int hi = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

QueryParams ParseQuery(std::string_view raw) {
  QueryParams out;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (key.find(';') != std::string_view::npos) continue;
    auto k = DecodeQueryPart(key);
    auto v = DecodeQueryPart(value);
    if (!k || !v) continue;
    out.emplace_back(std::move(*k), std::move(*v));
  }
  return out;
}

std::string_view Request::PathValue(std::string_view name) const {
  for (const auto& [k, v] : path_values_) {
    if (k == name) return v;
  }
  return {};
}

void Request::SetPathValue(std::string_view name, std::string value) {
  for (auto& [k, v] : path_values_) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  path_values_.emplace_back(std::string(name), std::move(value));
}

const QueryParams& Request::Query() const {
  if (!query_) query_ = ParseQuery(raw_query);
  return *query_;
}

std::string Request::QueryValue(std::string_view name) const {
  for (const auto& [k, v] : Query()) {
    if (k == name) return v;
  }
  return {};
}

std::vector<std::string> Request::QueryValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : Query()) {
    if (k == name) out.push_back(v);
  }
  return out;
}

std::optional<std::string> Request::Cookie(std::string_view name) const {
  return FindCookie(headers, name);
}

Request Request::WithContext(base::Context c) const {
  Request copy = *this;
  copy.ctx = std::move(c);
  return copy;
}

bool Request::SetTarget(std::string_view t) {
  target.assign(t);
  query_.reset();
  std::string_view rest = t;
  if (base::StartsWith(rest, "http://") || base::StartsWith(rest, "https://")) {
    // Absolute form (sent to proxies): take the authority as the host.
    rest.remove_prefix(rest.find("//") + 2);
    size_t slash = rest.find_first_of("/?");
    host.assign(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view{"/"} : rest.substr(slash);
    if (!rest.empty() && rest.front() == '?') {
      raw_path.assign("/");
      raw_query.assign(rest.substr(1));
      path.assign("/");
      return true;
    }
  } else if (rest != "*" && (rest.empty() || rest.front() != '/')) {
    return false;
  }
  size_t q = rest.find('?');
  raw_path.assign(rest.substr(0, q));
  if (q == std::string_view::npos) {
    raw_query.clear();
  } else {
    raw_query.assign(rest.substr(q + 1));
  }
  return PercentDecode(raw_path, path);
}

void Request::Reset() {
  method.clear();
  target.clear();
  path.clear();
  raw_path.clear();
  raw_query.clear();
  version = 11;
  headers.Clear();
  body.clear();
  body_too_large = false;
  content_length = -1;
  host.clear();
  ctx = base::Context::Background();
  path_values_.clear();
  query_.reset();
}

}  // namespace http
