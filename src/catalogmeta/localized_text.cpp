/*
 * Cleans localized texts, picks the one to display and converts them to and from JSON. Encoding,
 * decoding and the choice of a display text all pass through CleanLocalizedText, so blank entries
 * drop out on each of these paths; ReadLocalizedText hands back the map as received.
 */
#include "catalogmeta/localized_text.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "base/strings.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/object_reader.hpp"
#include "jsonx/request_body.hpp"
#include "jsonx/scratch_arena.hpp"

namespace catalogmeta {

LocalizedText CleanLocalizedText(const LocalizedText& text) {
  LocalizedText out;
  for (const auto& [tag, value] : text) {
    std::string_view k = base::TrimSpace(tag);
    std::string_view v = base::TrimSpace(value);
    if (k.empty() || v.empty()) continue;
    // Two tags can become equal once trimmed; the later one in map order wins, so "en" and "en "
    // keep the text of "en ".
    out.insert_or_assign(std::string(k), std::string(v));
  }
  return out;
}

bool IsZero(const LocalizedText& text) {
  for (const auto& [tag, value] : text) {
    if (!base::TrimSpace(tag).empty() && !base::TrimSpace(value).empty()) return false;
  }
  return true;
}

std::string Fallback(const LocalizedText& text, std::string_view fallback) {
  LocalizedText clean = CleanLocalizedText(text);
  for (std::string_view tag : {"zh-CN", "zh_Hans", "zh", "en"}) {
    if (auto it = clean.find(std::string(tag)); it != clean.end()) return it->second;
  }
  // Without a preferred tag the byte order of the map decides: "fr" and "de" give the text of
  // "de".
  if (!clean.empty()) return clean.begin()->second;
  return base::Trim(fallback);
}

boost::json::object LocalizedTextJSON(const LocalizedText& text, boost::json::storage_ptr sp) {
  return jsonx::SortedObject(CleanLocalizedText(text), std::move(sp));
}

std::string EncodeLocalizedText(const LocalizedText& text) {
  LocalizedText clean = CleanLocalizedText(text);
  if (clean.empty()) return "{}";
  return jsonx::Encode(jsonx::SortedObject(clean));
}

LocalizedText DecodeLocalizedText(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  if (t.empty() || t == "null") return {};
  // Declared before v, which uses its memory, so that it is destroyed after it. The returned map
  // owns its strings.
  jsonx::ScratchArena arena;
  auto v = jsonx::ParseValue(t, arena.storage());
  if (!v || !v->is_object()) return {};
  LocalizedText read;
  if (!ReadLocalizedText(*v, read)) return {};
  return CleanLocalizedText(read);
}

base::Status ReadLocalizedText(const boost::json::value& v, LocalizedText& out) {
  return jsonx::ReadInto(v, out);
}

}  // namespace catalogmeta
