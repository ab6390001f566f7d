/*
 * Converts between raw text and its percent-encoded form, and splits queries. The strict decoders
 * share one helper on Boost.URL and differ only in how they read "+"; the lenient functions scan
 * byte by byte, since they must take text that the strict form refuses. No state is kept between
 * calls. Query items are views into the caller's text, which must outlive them.
 */
#include "urlcode/urlcode.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace urlcode {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// "%" is not in the set, so text that is already escaped gets escaped again: "%41" becomes
// "%2541".
constexpr boost::urls::grammar::lut_chars kSegmentChars =
    boost::urls::unreserved_chars + boost::urls::grammar::lut_chars("$&+:=@");

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// s must not point into out, which is cleared before s is read. The whole text is checked before
// decoding starts, so a refusal leaves out empty, never half filled.
bool DecodeWith(std::string_view s, std::string& out, bool plus_as_blank) {
  out.clear();
  auto pct = boost::urls::make_pct_string_view(s);
  if (!pct) return false;
  boost::urls::encoding_opts opts;
  opts.space_as_plus = plus_as_blank;
  out.reserve(pct->decoded_size());
  for (char c : boost::urls::decode_view(*pct, opts)) out.push_back(c);
  return true;
}

bool IsLenientEscape(unsigned char c) {
  switch (c) {
    case ' ':
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
    case '[':
    case ']':
      return true;
    default:
      return c >= 0x80;
  }
}

void AppendEscape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

}  // namespace

bool Decode(std::string_view s, std::string& out) {
  return DecodeWith(s, out, false);
}

std::optional<std::string> Decode(std::string_view s) {
  std::string out;
  if (!DecodeWith(s, out, false)) return std::nullopt;
  return out;
}

std::optional<std::string> DecodeQueryComponent(std::string_view s) {
  std::string out;
  if (!DecodeWith(s, out, true)) return std::nullopt;
  return out;
}

std::string DecodeLenient(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%41" passes with i = 0 (2 < 3), while a trailing "%4"
    // is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string EncodeQueryComponent(std::string_view s) {
  boost::urls::encoding_opts opts;
  // A literal "+" is not unreserved and gets escaped, so it stays distinct from a blank: "a b+c"
  // becomes "a+b%2Bc".
  opts.space_as_plus = true;
  return boost::urls::encode(s, boost::urls::unreserved_chars, opts);
}

std::string EncodePathSegment(std::string_view s) {
  return boost::urls::encode(s, kSegmentChars);
}

std::string EscapeBytes(std::string_view s, bool (*escape)(unsigned char)) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 would be negative and index kHex out of range.
    auto c = static_cast<unsigned char>(ch);
    if (escape(c)) {
      AppendEscape(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string EscapeLenientReference(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_fragment = false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    bool escape = IsLenientEscape(c) || (c == '#' && in_fragment);
    // Set after the test above, so the first "#" passes: "a#b#c" becomes "a#b%23c".
    if (c == '#') in_fragment = true;
    if (escape) {
      AppendEscape(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::vector<QueryItem> SplitQuery(std::string_view raw) {
  std::vector<QueryItem> items;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view item = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (item.empty()) continue;
    size_t eq = item.find('=');
    // Only the first "=" splits: "k=a=b" has the value "a=b". "k=" has an empty value but
    // has_value set, unlike "k".
    QueryItem q{item, item.substr(0, eq), {}, eq != std::string_view::npos};
    if (q.has_value) q.value = item.substr(eq + 1);
    items.push_back(q);
  }
  return items;
}

}  // namespace urlcode
