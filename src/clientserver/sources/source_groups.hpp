// Group codes of a source (six characters A-Z/0-9 after trimming and upper-casing), the groups a
// catalogue reports, their stored JSON texts and the "groupCodes" query parameter of download
// URLs. Nothing here fails: what cannot be read or is not valid is dropped.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clientserver {

// The stored text of a JSON list column: "" for an empty list (never "[]" or "null"), else the
// compact array with "<", ">" and "&" escaped inside strings.
std::string encodeJSONListText(const boost::json::array& items);
// The array a stored JSON list text holds; none for blank text or text that is not an array.
std::optional<boost::json::array> parseJSONListText(std::string_view text);

// The stored text of a list of metadata records (T::ToJSON), normalised first.
template <class T, class Normalize>
std::string encodeRecordList(const std::vector<T>& records, Normalize normalize) {
  boost::json::array items;
  for (const T& r : normalize(records)) items.emplace_back(r.ToJSON());
  return encodeJSONListText(items);
}

// The records of a stored list text (T::Read), normalised again; blank or unreadable text, or
// an element that is not such a record, gives none.
template <class T, class Normalize>
std::vector<T> decodeRecordList(std::string_view text, Normalize normalize) {
  auto items = parseJSONListText(text);
  if (!items) return {};
  std::vector<T> read;
  for (const auto& e : *items) {
    T r;
    if (!e.is_null() && !T::Read(e, r)) return {};
    read.push_back(std::move(r));
  }
  return normalize(read);
}

// The code in its valid form, or "" when the text is no code.
std::string normalizeGroupCode(std::string_view code);
// Every element cleaned; non-codes and repeats dropped; first occurrence and order kept.
std::vector<std::string> normalizeGroupCodes(const std::vector<std::string>& codes);
// Whether both lists hold the same set of valid codes (order, case, blanks, repeats ignored).
bool sameSourceGroupCodes(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The stored text of a code list ("" when no valid code is left).
std::string encodeStringSlice(const std::vector<std::string>& codes);
// The codes of a stored text; blank or unreadable text (not an array of strings) gives none.
std::vector<std::string> decodeStringSlice(std::string_view text);

// One group a source reports.
struct SourceGroupDTO {
  std::string Name;
  std::string Code;  // a valid code or ""

  // {"name", "code"}, "code" left out when empty.
  boost::json::object ToJSON() const;
};

// Names trimmed, codes cleaned (invalid ones become ""), nameless groups and repeated
// name-and-code pairs dropped; "" when no group is left.
std::string encodeSourceGroups(const std::vector<SourceGroupDTO>& groups);
// The groups of a stored text, names trimmed and codes cleaned; nameless groups dropped,
// repeats kept. Blank or unreadable text gives none.
std::vector<SourceGroupDTO> decodeSourceGroups(std::string_view text);

// The cleaned codes less every code of the cleaned refused list.
std::vector<std::string> removeInvalidGroupCodes(const std::vector<std::string>& codes,
                                                 const std::vector<std::string>& invalid);

// The URL with its query parameter "groupCodes" set to the cleaned codes joined by "," (the
// query re-encoded with keys in byte order). No valid code: the text unchanged. A text that
// does not parse as a URL gets "?" (or "&" when it holds a "?") and the parameter appended.
std::string withGroupCodes(std::string_view url, const std::vector<std::string>& codes);
// The URL with its query parameter `key` set to the one value (replacing every value it had; the
// query re-encoded with keys in byte order, pairs that cannot be decoded dropped); none when the
// text does not parse as a URL.
std::optional<std::string> withQueryValue(std::string_view url, std::string_view key,
                                          std::string_view value);
// withQueryValue; a text that does not parse as a URL gets "?" (or "&" when it holds a "?") and
// the parameter appended.
std::string withQueryValueOrAppended(std::string_view url, std::string_view key,
                                     std::string_view value);

}  // namespace clientserver
