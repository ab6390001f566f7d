/*
 * Cleans group codes, stores code and group lists as JSON text, and puts codes into the query of a
 * URL. The list functions rest on normalizeGroupCode, which gives each code a single spelling, so
 * plain string comparison is enough to find repeats and refusals. The encode and parse helpers for
 * JSON lists also serve the record templates in the header, which makes their treatment of empty
 * text common to every list built on them. For URLs, the query is parsed, changed and rebuilt,
 * with plain appending as the fallback.
 */
#include "clientserver/sources/source_groups.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "base/strings.hpp"
#include "clientserver/sources/source_input.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/request_body.hpp"
#include "urlcode/urlcode.hpp"

namespace clientserver {
namespace {

bool IsCodeChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A query as keys with their values: pairs split at "&", key and value at the first "=",
// escapes decoded and "+" read as a blank; a pair with a bad escape or a ";" is dropped.
std::map<std::string, std::vector<std::string>> ParseQueryValues(std::string_view raw) {
  std::map<std::string, std::vector<std::string>> out;
  for (const urlcode::QueryItem& item : urlcode::SplitQuery(raw)) {
    // Looks at the raw pair before decoding, so an escaped "%3B" inside a value is kept.
    if (item.item.find(';') != std::string_view::npos) continue;
    auto key = urlcode::DecodeQueryComponent(item.key);
    auto value = urlcode::DecodeQueryComponent(item.value);
    if (!key || !value) continue;
    out[*key].push_back(std::move(*value));
  }
  return out;
}

}  // namespace

std::string encodeJSONListText(const boost::json::array& items) {
  if (items.empty()) return "";
  return jsonx::Encode(items);
}

// Blank text, broken JSON, "null" and an object all give none, whereas "[]" gives an empty array;
// the callers here end with an empty list either way.
std::optional<boost::json::array> parseJSONListText(std::string_view text) {
  if (base::TrimSpace(text).empty()) return std::nullopt;
  auto v = jsonx::ParseValue(text);
  if (!v || !v->is_array()) return std::nullopt;
  return std::move(v->get_array());
}

// Length is measured in bytes after upper-casing, and the character test then admits ASCII only. "
// ab12cd " becomes "AB12CD"; "AB-12C" has six characters but gives "".
std::string normalizeGroupCode(std::string_view code) {
  std::string up = base::ToUpperUnicode(base::TrimSpace(code));
  if (up.size() != 6 || !std::all_of(up.begin(), up.end(), IsCodeChar)) return "";
  return up;
}

std::vector<std::string> normalizeGroupCodes(const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& c : codes) {
    std::string code = normalizeGroupCode(c);
    if (code.empty() || !seen.insert(code).second) continue;
    out.push_back(std::move(code));
  }
  return out;
}

// Normalising has already removed repeats, so sorting is all that is needed to compare the lists
// as sets. Lists without a valid code are equal to each other and to an empty list.
bool sameSourceGroupCodes(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> x = normalizeGroupCodes(a);
  std::vector<std::string> y = normalizeGroupCodes(b);
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

std::string encodeStringSlice(const std::vector<std::string>& codes) {
  boost::json::array items;
  for (const std::string& c : normalizeGroupCodes(codes)) items.emplace_back(c);
  return encodeJSONListText(items);
}

// A wrong type voids the list, a wrong code only itself: ["AB12CD", 7] gives nothing, ["AB12CD",
// "x"] gives "AB12CD".
std::vector<std::string> decodeStringSlice(std::string_view text) {
  auto items = parseJSONListText(text);
  if (!items) return {};
  std::vector<std::string> raw;
  for (const auto& e : *items) {
    if (!e.is_string()) return {};
    raw.emplace_back(e.get_string().data(), e.get_string().size());
  }
  return normalizeGroupCodes(raw);
}

boost::json::object SourceGroupDTO::ToJSON() const {
  boost::json::object o;
  o["name"] = Name;
  if (!Code.empty()) o["code"] = Code;
  return o;
}

std::string encodeSourceGroups(const std::vector<SourceGroupDTO>& groups) {
  boost::json::array items;
  std::set<std::string, std::less<>> seen;
  for (const SourceGroupDTO& g : groups) {
    SourceGroupDTO clean{base::Trim(g.Name), normalizeGroupCode(g.Code)};
    if (clean.Name.empty()) continue;
    // Name and code together identify a group, so one name with two codes stays twice. An invalid
    // code is already "" here and matches the same name without a code.
    std::string key = clean.Name;
    key += '\0';
    key += clean.Code;
    if (!seen.insert(std::move(key)).second) continue;
    items.emplace_back(clean.ToJSON());
  }
  return encodeJSONListText(items);
}

// Reads members by hand so that names match in any ASCII case. If "Name" and "name" both occur,
// the later string wins, and a null leaves the earlier value standing. A non-string name or code,
// or an element that is neither null nor an object, empties the whole result.
std::vector<SourceGroupDTO> decodeSourceGroups(std::string_view text) {
  auto items = parseJSONListText(text);
  if (!items) return {};
  std::vector<SourceGroupDTO> out;
  for (const auto& e : *items) {
    if (e.is_null()) continue;  // a null element reads as a group without a name
    if (!e.is_object()) return {};
    SourceGroupDTO g;
    for (const auto& m : e.get_object()) {
      std::string_view key(m.key().data(), m.key().size());
      std::string* dst = nullptr;
      if (base::EqualFoldASCII(key, "name")) dst = &g.Name;
      if (base::EqualFoldASCII(key, "code")) dst = &g.Code;
      if (!dst || m.value().is_null()) continue;
      if (!m.value().is_string()) return {};
      dst->assign(m.value().get_string().data(), m.value().get_string().size());
    }
    g.Name = base::Trim(g.Name);
    if (g.Name.empty()) continue;
    g.Code = normalizeGroupCode(g.Code);
    out.push_back(std::move(g));
  }
  return out;
}

// Both lists are cleaned first, so a refused "ab12cd" removes "AB12CD". The order of the remaining
// codes is kept.
std::vector<std::string> removeInvalidGroupCodes(const std::vector<std::string>& codes,
                                                 const std::vector<std::string>& invalid) {
  std::vector<std::string> kept = normalizeGroupCodes(codes);
  std::vector<std::string> refused = normalizeGroupCodes(invalid);
  if (kept.empty() || refused.empty()) return kept;
  std::set<std::string, std::less<>> drop(refused.begin(), refused.end());
  std::erase_if(kept, [&](const std::string& c) { return drop.contains(c); });
  return kept;
}

// Setting b to 9 in "?b=2&a=1&b=3" gives "?a=1&b=9": assignment replaces both old values of b, and
// the map yields its keys sorted. Other keys keep all their values in their former order.
std::optional<std::string> withQueryValue(std::string_view url, std::string_view key,
                                          std::string_view value) {
  auto u = parseURLReference(url);
  if (!u) return std::nullopt;
  auto params = ParseQueryValues(u->encoded_query());
  params[std::string(key)] = {std::string(value)};
  std::string query;
  for (const auto& [k, values] : params) {
    for (const std::string& v : values) {
      if (!query.empty()) query += '&';
      query += urlcode::EncodeQueryComponent(k);
      query += '=';
      query += urlcode::EncodeQueryComponent(v);
    }
  }
  u->normalize_scheme();
  // Expects text that is already escaped, which is why keys and values are encoded one by one
  // above; an "&" inside a value would otherwise split it.
  u->set_encoded_query(query);
  return std::string(u->buffer());
}

// Without a valid code the URL is returned as it came, so a "groupCodes" value already in it
// stays.
std::string withGroupCodes(std::string_view url, const std::vector<std::string>& codes) {
  std::vector<std::string> clean = normalizeGroupCodes(codes);
  if (clean.empty()) return std::string(url);
  return withQueryValueOrAppended(url, "groupCodes", base::Join(clean, ","));
}

// The fallback adds a pair at the end of the text and does not look for an earlier value of the
// key.
std::string withQueryValueOrAppended(std::string_view url, std::string_view key,
                                     std::string_view value) {
  if (auto with = withQueryValue(url, key, value)) return *with;
  std::string out(url);
  out += url.find('?') == std::string_view::npos ? '?' : '&';
  out += urlcode::EncodeQueryComponent(key);
  out += '=';
  out += urlcode::EncodeQueryComponent(value);
  return out;
}

}  // namespace clientserver
