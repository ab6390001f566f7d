// Text helpers shared by every package: Unicode-aware trimming, case folding and quoting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Decodes one UTF-8 code point at s[i]; advances i. Invalid bytes give U+FFFD and advance one byte.
char32_t DecodeRune(std::string_view s, size_t& i);
void AppendRune(std::string& out, char32_t r);
bool ValidUTF8(std::string_view s);
// Number of code points (invalid bytes count one each).
size_t RuneCount(std::string_view s);
// The first n code points of s.
std::string TruncateRunes(std::string_view s, size_t n);

bool IsSpaceRune(char32_t r);
// Removes leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);
std::string Trim(std::string_view s);
// Trims, then replaces every inner run of white space by one blank.
std::string CollapseSpace(std::string_view s);

// The lower case of an ASCII letter; any other byte unchanged.
constexpr char ToLowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);
// Unicode simple lower-case mapping of each code point (ASCII fast path).
std::string ToLowerUnicode(std::string_view s);
std::string ToUpperUnicode(std::string_view s);
// Unicode simple case folding of a code point: the one character that it and the characters that
// differ from it only by letter case fold to ("ſ" and "S" to "s", the Kelvin sign to "k", "ς" to
// "σ", "ẞ" to "ß"); a character without other cases is its own.
char32_t SimpleFoldRune(char32_t r);
// Unicode case-insensitive equality: the same code points after simple folding. Bytes that are
// not UTF-8 match only themselves.
bool EqualFold(std::string_view a, std::string_view b);

bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view part);
std::vector<std::string> Split(std::string_view s, char sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string TrimRight(std::string_view s, char c);

// Double-quoted text with backslash escapes, as error messages print a value: \" and \\, \a \b
// \f \n \r \t \v, \xNN for other ASCII controls and for bytes that are not UTF-8, and \uNNNN or
// \UNNNNNNNN (lower-case hex) for every other character that is not a letter, mark, number,
// punctuation or symbol (Unicode general categories L, M, N, P, S) or the space: format
// characters such as U+200B, separators, private use, unassigned code points.
std::string Quote(std::string_view s);

// Decimal integer with optional sign; none when the text is not one or does not fit 64 bits.
std::optional<int64_t> ParseInt64(std::string_view s);

std::string HexLower(const void* data, size_t n);
inline std::string HexLower(std::string_view s) { return HexLower(s.data(), s.size()); }

}  // namespace base
