// Percent-encoding and query strings: the one place where URL text is escaped, unescaped and
// split, on Boost.URL where it has the form (strict decoding, component encoding). Escapes are
// written with upper-case hex digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace urlcode {

// ---- decoding ----

// Decodes "%XX" escapes into out (cleared first, its capacity kept); false when a "%" starts no
// escape of two hex digits.
bool Decode(std::string_view s, std::string& out);
std::optional<std::string> Decode(std::string_view s);
// The same with "+" read as a blank: one component of a query or form.
std::optional<std::string> DecodeQueryComponent(std::string_view s);
// Decodes "%XX" escapes; a "%" that starts none stays as it is.
std::string DecodeLenient(std::string_view s);

// ---- encoding ----

// A query or form component: a blank as "+", every byte other than A-Z a-z 0-9 "-" "_" "." "~"
// escaped.
std::string EncodeQueryComponent(std::string_view s);
// One path segment: the unreserved characters and "$&+:=@" stay, every other byte ("/", "?",
// ";", "," and "%" among them) is escaped.
std::string EncodePathSegment(std::string_view s);
// Escapes each byte for which escape(byte) holds; every other byte, "%" included, stays.
std::string EscapeBytes(std::string_view s, bool (*escape)(unsigned char));
// The path, query and fragment text of a URL reference as browsers send it: the bytes that they
// accept there but a strict reference does not (blanks, '"', "<", ">", "\", "^", "`", "{", "|",
// "}", "[", "]", bytes from 0x80) are escaped, and so is every "#" after the first one, which
// belongs to the fragment's text. Existing escapes stay as they are.
std::string EscapeLenientReference(std::string_view s);

// ---- queries ----

// One item of a raw query, nothing decoded: "k=v" is the key "k" and the value "v", "k" the key
// "k" without a value.
struct QueryItem {
  std::string_view item;
  std::string_view key;
  std::string_view value;
  bool has_value = false;
};
// The items of a raw query (without "?"), split at every "&"; empty items are skipped.
std::vector<QueryItem> SplitQuery(std::string_view raw);

}  // namespace urlcode
