/*
 * Writes boost::json values as text in two forms: an escaped one for answers and one meant to be
 * parsed again. WriteTree walks arrays and objects recursively and leaves member names and scalars
 * to two callables, which is where the forms differ. The answer form goes through it for every
 * value; the exact form needs it only when a number is not finite and otherwise uses the library's
 * serializer. All writers append to the caller's string, so nested values need no temporary tree.
 */
#include "jsonx/encode.hpp"

#include <boost/json.hpp>
#include <charconv>
#include <cmath>

#include "base/strings.hpp"

namespace jsonx {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that are copied unchanged: printable ASCII except the quote, the backslash and the
// HTML-sensitive "<", ">" and "&".
constexpr bool SafeByte(unsigned char c) {
  // The byte 0x7F passes as well, and JSON does not require it to be escaped. Bytes from 0x80 up
  // are not safe here because they must first be decoded and checked as UTF-8.
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// SafeByte worked out for all 256 byte values at compile time, so that the string loop needs one
// lookup per byte instead of a chain of comparisons.
struct SafeTable {
  bool safe[256];
  constexpr SafeTable() : safe() {
    for (int c = 0; c < 256; ++c) safe[c] = SafeByte(static_cast<unsigned char>(c));
  }
};
constexpr SafeTable kSafe;

void AppendUnicodeEscape(std::string& out, unsigned code) {
  char buf[6] = {
      '\\',           'u', kHex[(code >> 12) & 15], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15],
      kHex[code & 15]};
  out.append(buf, 6);
}

void AppendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    // JSON has no form for these; decoded input gives an infinity for a number beyond the range
    // of a double.
    out += "null";
    return;
  }
  // to_chars without a precision gives the shortest digits that read back as the same double. The
  // buffer is ample: the fixed form is used only below 1e21, which means at most 21 integer
  // digits, and from 1e-6 up, which means few leading zeros.
  char buf[64];
  double a = std::fabs(d);
  std::to_chars_result r;
  // Zero is tested apart because it is below 1e-6 yet belongs to the fixed form. So 100.0 gives
  // "100", 1e21 gives "1e+21" and 1e-7 first gives "1e-07".
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    // Shorten a two-digit negative exponent such as "e-07" to "e-7".
    char* end = r.ptr;
    // to_chars writes at least two exponent digits, so a leading zero is possible only for e-07 to
    // e-09 here. An exponent such as e-10 has no zero in that place and stays as it is.
    if (end - buf >= 4 && end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
      end[-2] = end[-1];
      --end;
    }
    out.append(buf, end);
    return;
  }
  r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

template <class Int>
void AppendInt(std::string& out, Int v) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so the conversion
  // cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Searches depth first and stops at the first number that is not finite. Integers and the other
// scalars cannot be one and fall to the default case.
bool HoldsInfinity(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::double_:
      return !std::isfinite(v.get_double());
    case boost::json::kind::array:
      for (const auto& e : v.get_array()) {
        if (HoldsInfinity(e)) return true;
      }
      return false;
    case boost::json::kind::object:
      for (const auto& m : v.get_object()) {
        if (HoldsInfinity(m.value())) return true;
      }
      return false;
    default:
      return false;
  }
}

// Writes v compactly: arrays and objects here, member names with `key` and every other value
// with `scalar`.
template <class Scalar, class Key>
void WriteTree(std::string& out, const boost::json::value& v, const Scalar& scalar,
               const Key& key) {
  if (v.is_array()) {
    out.push_back('[');
    // The comma goes before each element but the first, so an empty array comes out as [] and no
    // comma trails.
    bool first = true;
    for (const auto& e : v.get_array()) {
      if (!first) out.push_back(',');
      first = false;
      WriteTree(out, e, scalar, key);
    }
    out.push_back(']');
  } else if (v.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& m : v.get_object()) {
      if (!first) out.push_back(',');
      first = false;
      key(out, std::string_view(m.key().data(), m.key().size()));
      out.push_back(':');
      WriteTree(out, m.value(), scalar, key);
    }
    out.push_back('}');
  } else {
    scalar(out, v);
  }
}

}  // namespace

void SerializeExactTo(std::string& out, const boost::json::value& v) {
  if (!HoldsInfinity(v)) {
    out += boost::json::serialize(v);
    return;
  }
  // boost::json's text piece by piece, the infinities in a form that reads back (the parser
  // makes no NaN).
  WriteTree(
      out, v,
      [](std::string& o, const boost::json::value& scalar) {
        if (scalar.is_double() && !std::isfinite(scalar.get_double())) {
          o += scalar.get_double() < 0 ? "-1e99999" : "1e99999";
        } else {
          o += boost::json::serialize(scalar);
        }
      },
      [](std::string& o, std::string_view name) { o += boost::json::serialize(name); });
}

void EncodeStringTo(std::string& out, std::string_view s) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (kSafe.safe[c]) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.append(s.data() + start, i - start);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          AppendUnicodeEscape(out, c);
      }
      ++i;
      start = i;
      continue;
    }
    size_t j = i;
    char32_t r = base::DecodeRune(s, j);
    size_t len = j - i;
    // The length tells a bad byte from a real U+FFFD in the input, which takes three bytes and is
    // copied like other text.
    if (r == 0xFFFD && len == 1) {
      out.append(s.data() + start, i - start);
      out += "\\ufffd";
      i = j;
      start = i;
      continue;
    }
    // JSON allows these two raw inside strings, but older JavaScript takes them for line ends in a
    // string literal.
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.data() + start, i - start);
      AppendUnicodeEscape(out, static_cast<unsigned>(r));
      i = j;
      start = i;
      continue;
    }
    // A valid character of several bytes joins the current run and is copied later without
    // escaping.
    i = j;
  }
  out.append(s.data() + start, n - start);
  out.push_back('"');
}

void EncodeTo(std::string& out, const boost::json::value& v) {
  WriteTree(
      out, v,
      [](std::string& o, const boost::json::value& scalar) {
        switch (scalar.kind()) {
          case boost::json::kind::bool_:
            o += scalar.get_bool() ? "true" : "false";
            return;
          case boost::json::kind::int64:
            AppendInt(o, scalar.get_int64());
            return;
          case boost::json::kind::uint64:
            AppendInt(o, scalar.get_uint64());
            return;
          case boost::json::kind::double_:
            AppendDouble(o, scalar.get_double());
            return;
          case boost::json::kind::string: {
            const auto& text = scalar.get_string();
            EncodeStringTo(o, std::string_view(text.data(), text.size()));
            return;
          }
          default:  // null (arrays and objects are the tree's)
            o += "null";
            return;
        }
      },
      [](std::string& o, std::string_view name) { EncodeStringTo(o, name); });
}

std::string Encode(const boost::json::value& v) {
  std::string out;
  out.reserve(64);
  EncodeTo(out, v);
  return out;
}

// The map iterates by byte value, so "Z" comes before "a", and the object keeps the order of
// insertion. Its memory comes from sp.
boost::json::object SortedObject(const std::map<std::string, std::string>& m,
                                 boost::json::storage_ptr sp) {
  boost::json::object o(std::move(sp));
  o.reserve(m.size());
  for (const auto& [k, v] : m) o.emplace(k, v);
  return o;
}

}  // namespace jsonx
