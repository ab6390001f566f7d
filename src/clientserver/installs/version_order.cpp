/*
 * Decides which of two version texts is newer, first by numbers and, when either text has no
 * numeric reading, by a natural text order. The numeric path turns both texts into lists of
 * integers and compares them position by position. The fallback lower-cases both texts and walks
 * them in step, one run of digits or non-digits at a time, until a pair differs. Nothing is kept
 * between calls.
 */
#include "clientserver/installs/version_order.hpp"

#include <limits>
#include <string>

#include "base/strings.hpp"

namespace clientserver {
namespace {

int sign(int c) {
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The next run of digits or of other characters from `at`.
std::string_view nextPiece(std::string_view s, size_t& at) {
  // Needs at < s.size(), which the caller's loop ensures; at least one character is then consumed,
  // so that loop ends.
  size_t start = at;
  bool digits = isDigit(s[at]);
  while (at < s.size() && isDigit(s[at]) == digits) ++at;
  return s.substr(start, at - start);
}

// Two runs of digits by value, however long.
int compareDigitRuns(std::string_view x, std::string_view y) {
  while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
  while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
  // With leading zeros gone, the longer run is the larger number: "010" becomes "10" and beats
  // "9". Equal lengths can be compared as text, so no run can overflow.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return sign(x.compare(y));
}

// Trimmed, one leading "v" or "V" dropped.
std::string_view withoutPrefix(std::string_view v) {
  v = base::TrimSpace(v);
  if (v.starts_with('v') || v.starts_with('V')) v.remove_prefix(1);
  return v;
}

}  // namespace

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
    // Also refuses "1..2" and a trailing dot, as "1." leaves an empty last part.
    if (part.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : part) {
      if (!isDigit(c)) return std::nullopt;
      int digit = c - '0';
      // Tested before multiplying, since signed overflow is undefined; the largest int64_t itself
      // still passes.
      if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

int naturalVersionOrder(std::string_view a, std::string_view b) {
  std::string x = base::ToLowerUnicode(a);
  std::string y = base::ToLowerUnicode(b);
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    std::string_view p = nextPiece(x, i);
    std::string_view q = nextPiece(y, j);
    int c = isDigit(p.front()) && isDigit(q.front()) ? compareDigitRuns(p, q) : sign(p.compare(q));
    if (c != 0) return c;
  }
  if (i < x.size()) return 1;
  return j < y.size() ? -1 : 0;
}

int compareUpdateVersions(std::string_view a, std::string_view b) {
  auto na = numericVersionParts(a);
  auto nb = numericVersionParts(b);
  if (na && nb) {
    size_t n = std::max(na->size(), nb->size());
    for (size_t i = 0; i < n; ++i) {
      // Padding with zeros makes "1.2" equal to "1.2.0".
      int64_t x = i < na->size() ? (*na)[i] : 0;
      int64_t y = i < nb->size() ? (*nb)[i] : 0;
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  std::string_view x = withoutPrefix(a);
  std::string_view y = withoutPrefix(b);
  if (x.empty() || y.empty() || x == y) return 0;
  return naturalVersionOrder(x, y);
}

}  // namespace clientserver
