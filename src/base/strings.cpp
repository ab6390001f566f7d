/*
 * Text helpers over UTF-8 bytes: decoding, trimming, case mapping, comparing, splitting, quoting
 * and number parsing. The Unicode-aware ones walk the text with DecodeRune, which moves an index
 * forward and reports a malformed byte as U+FFFD with a step of one byte. Callers compare the step
 * with the result to tell such a byte from a real U+FFFD, which takes three bytes. Case mapping
 * goes through a C.UTF-8 locale, while case folding and Quote use the sorted range tables.
 */
#include "base/strings.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/unicode_tables.hpp"

namespace base {
namespace {

// Made once, on first use, and kept for the life of the process. It is null when the system cannot
// provide the locale; LowerRune and UpperRune then leave non-ASCII code points unchanged.
locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char32_t LowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  locale_t l = Utf8Locale();
  return l ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), l)) : r;
}

// Maps one code point to one code point, so a letter whose capital form needs two, such as the
// German sharp s, cannot grow.
char32_t UpperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  locale_t l = Utf8Locale();
  return l ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), l)) : r;
}

// The range of a sorted table of disjoint ranges whose start is the last at or before r, or null.
template <class Range>
const Range* RangeAtOrBefore(std::span<const Range> table, char32_t r) {
  // upper_bound gives the first range starting after r, so the one before it is the only
  // candidate. Its end is not tested here: callers must still compare r with hi.
  auto it = std::upper_bound(table.begin(), table.end(), r,
                             [](char32_t v, const Range& range) { return v < range.lo; });
  return it == table.begin() ? nullptr : &*std::prev(it);
}

// A letter, mark, number, punctuation or symbol (Unicode general categories L, M, N, P, S): what
// Quote writes as it is, besides the space.
bool IsPrintRune(char32_t r) {
  if (r < 0x80) return r > 0x20 && r < 0x7f;
  const unicode::RuneRange* g = RangeAtOrBefore(unicode::kGraphic, r);
  return g && r <= g->hi;
}

}  // namespace

// Gives a form for comparing, not for display. It does not use the locale, so EqualFold works the
// same where the locale is missing.
char32_t SimpleFoldRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  const unicode::FoldRange* f = RangeAtOrBefore(unicode::kFolds, r);
  // Within a range only every stride-th code point from lo folds: with a stride of 2, lo and lo +
  // 2 change and lo + 1 stays.
  if (!f || r > f->hi || (r - f->lo) % f->stride != 0) return r;
  return static_cast<char32_t>(static_cast<int32_t>(r) + f->delta);
}

// Needs i < s.size(), as the first byte is read unchecked. It moves i by at least one, which is
// what ends the callers' loops.
char32_t DecodeRune(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The low six bits of a continuation byte, or -1 when the text ends first or the byte is not of
  // the form 10xxxxxx.
  auto cont = [&](size_t k) -> int {
    if (i + k >= s.size()) return -1;
    auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  char32_t r;
  size_t n;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 < 0) goto bad;
    r = ((b0 & 0x1F) << 6) | c1;
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) goto bad;
    r = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
    // Refuses overlong forms, such as E0 80 80 for zero, and the surrogates, which UTF-8 does not
    // allow.
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) goto bad;
    n = 3;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) goto bad;
    r = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
    if (r < 0x10000 || r > 0x10FFFF) goto bad;
    n = 4;
  } else {
    goto bad;
  }
  i += n;
  return r;
bad:
  // Skips just the first byte whatever came after it, so decoding picks up again at the next byte.
  ++i;
  return 0xFFFD;
}

// Does not check r: surrogates and values above 0x10FFFF are the caller's to keep out. U+00E9
// becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = DecodeRune(s, i);
    if (r == 0xFFFD && i - start == 1 && static_cast<unsigned char>(s[start]) >= 0x80) return false;
  }
  return true;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) DecodeRune(s, i);
  return n;
}

// Cuts only between code points; a malformed byte counts as one. Text with n or fewer comes back
// whole.
std::string TruncateRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) DecodeRune(s, i);
  return std::string(s.substr(0, i));
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The result is a view into s and must not outlive its bytes.
std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t i = start;
    if (!IsSpaceRune(DecodeRune(s, i))) break;
    start = i;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    size_t i = b;
    char32_t r = DecodeRune(s, i);
    // The decoded code point must end exactly at end. After a space followed by a stray 0x80, b
    // steps back to the space but decoding stops one byte short, so nothing is trimmed.
    if (i != end || !IsSpaceRune(r)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::string Trim(std::string_view s) { return std::string(TrimSpace(s)); }

// Trimming first means a run of spaces is met only between words: " a \t b " gives "a b".
// Malformed bytes are copied unchanged.
std::string CollapseSpace(std::string_view s) {
  std::string_view t = TrimSpace(s);
  std::string out;
  out.reserve(t.size());
  bool in_space = false;
  for (size_t i = 0; i < t.size();) {
    size_t start = i;
    char32_t r = DecodeRune(t, i);
    if (IsSpaceRune(r)) {
      if (!in_space) out += ' ';
      in_space = true;
    } else {
      out.append(t.substr(start, i - start));
      in_space = false;
    }
  }
  return out;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerASCII(c);
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Bytes outside ASCII must match exactly, so comparing sizes first is right here, unlike in
// EqualFold.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string ToLowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
      ++i;
      continue;
    }
    size_t start = i;
    char32_t r = DecodeRune(s, i);
    if (r == 0xFFFD && i - start == 1) {
      out += s[start];  // keep invalid bytes as they are
      continue;
    }
    // The mapped code point may take a different number of bytes, so the reserved size is only a
    // first guess.
    AppendRune(out, LowerRune(r));
  }
  return out;
}

std::string ToUpperUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = DecodeRune(s, i);
    if (r == 0xFFFD && i - start == 1) {
      out += s[start];
      continue;
    }
    AppendRune(out, UpperRune(r));
  }
  return out;
}

// Compares code point by code point and never by byte length, since two forms of a letter may
// differ in size.
bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t start_a = i, start_b = j;
    char32_t ra = DecodeRune(a, i);
    char32_t rb = DecodeRune(b, j);
    bool bad_a = ra == 0xFFFD && i - start_a == 1;
    bool bad_b = rb == 0xFFFD && j - start_b == 1;
    if (bad_a || bad_b) {
      // Bytes that are not UTF-8 match only themselves.
      if (!(bad_a && bad_b && a[start_a] == b[start_b])) return false;
      continue;
    }
    if (ra != rb && SimpleFoldRune(ra) != SimpleFoldRune(rb)) return false;
  }
  // Both must be used up; otherwise one is only a prefix of the other.
  return i == a.size() && j == b.size();
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Keeps empty parts: "a,,b" gives three, "a," gives two, and an empty text gives one empty part.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string TrimRight(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return std::string(s);
}

// Produces text in double quotes with escapes. Malformed bytes are written as \x and two digits,
// so they stay distinct from a real U+FFFD.
std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = DecodeRune(s, i);
    if (r == 0xFFFD && i - start == 1) {
      auto b = static_cast<unsigned char>(s[start]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      continue;
    }
    // The continue in each case goes on with the outer loop, past the general handling below.
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (r == ' ' || IsPrintRune(r)) {
      out.append(s.substr(start, i - start));
    } else if (r < 0x80) {
      out += "\\x";
      out += hex[r >> 4];
      out += hex[r & 15];
    } else if (r < 0x10000) {
      out += "\\u";
      for (int sh = 12; sh >= 0; sh -= 4) out += hex[(r >> sh) & 15];
    } else {
      out += "\\U";
      for (int sh = 28; sh >= 0; sh -= 4) out += hex[(r >> sh) & 15];
    }
  }
  out += '"';
  return out;
}

std::optional<int64_t> ParseInt64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
  }
  uint64_t v = 0;
  // Parsing into an unsigned type accepts no further sign, so "--5" fails. The end pointer must
  // reach the end of the text, which refuses "12x".
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  if (neg) {
    // The negative side reaches one further, to 2^63; subtracting from zero while unsigned avoids
    // signed overflow for that value.
    if (v > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<int64_t>(0 - v);
  }
  if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::string HexLower(const void* data, size_t n) {
  static const char* hex = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    // The high half of the byte goes first: 0xAF becomes "af".
    out[2 * i] = hex[p[i] >> 4];
    out[2 * i + 1] = hex[p[i] & 15];
  }
  return out;
}

}  // namespace base
