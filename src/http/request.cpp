/*
 * Splits a request target into host, path and query, and gives access to query and path values by
 * name. SetTarget fills the raw parts and the decoded path; the query is decoded only at the first
 * Query call and then kept. Reset returns the object to its starting state for another request.
 */
#include "http/request.hpp"

#include "base/strings.hpp"
#include "http/cookie.hpp"
#include "urlcode/urlcode.hpp"

namespace http {
QueryParams ParseQuery(std::string_view raw) {
  QueryParams out;
  for (const urlcode::QueryItem& item : urlcode::SplitQuery(raw)) {
    // A key with a ';' is dropped, as is a pair that fails to decode; the other pairs are kept in
    // order, duplicates included.
    if (item.key.find(';') != std::string_view::npos) continue;
    auto k = urlcode::DecodeQueryComponent(item.key);
    auto v = urlcode::DecodeQueryComponent(item.value);
    if (!k || !v) continue;
    out.emplace_back(std::move(*k), std::move(*v));
  }
  return out;
}

// The view points into the stored value, so SetPathValue for the same name or a Reset ends its
// use.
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
  // A later change to raw_query alone goes unnoticed; SetTarget and Reset drop the cached result.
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
  // Drops the pairs of the previous target, which Query would otherwise still return.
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
    // target has already been replaced here, while path and query still hold their former values,
    // so a caller must not use them after false.
    return false;
  }
  size_t q = rest.find('?');
  raw_path.assign(rest.substr(0, q));
  if (q == std::string_view::npos) {
    raw_query.clear();
  } else {
    raw_query.assign(rest.substr(q + 1));
  }
  return urlcode::Decode(raw_path, path);
}

// A member added to Request must be reset here too, or it would carry over into the next request.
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
