#include "clientserver/installs/version_order.hpp"

#include <limits>

#include "base/strings.hpp"

namespace clientserver {

std::optional<std::vector<int64_t>> numericVersionParts(std::string_view v) {
  v = base::TrimSpace(v);
  if (v.starts_with('v')) v.remove_prefix(1);
  if (v.starts_with('V')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  v = v.substr(0, v.find('-'));
  v = v.substr(0, v.find('+'));
  std::vector<int64_t> parts;
  for (;;) {
    size_t dot = v.find('.');
    std::string_view part = v.substr(0, dot);
    if (part.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      int digit = c - '0';
      if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

int compareUpdateVersions(std::string_view a, std::string_view b) {
  auto na = numericVersionParts(a);
  auto nb = numericVersionParts(b);
  if (na && nb) {
    size_t n = std::max(na->size(), nb->size());
    for (size_t i = 0; i < n; ++i) {
      int64_t x = i < na->size() ? (*na)[i] : 0;
      int64_t y = i < nb->size() ? (*nb)[i] : 0;
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  int c = base::TrimSpace(a).compare(base::TrimSpace(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace clientserver
