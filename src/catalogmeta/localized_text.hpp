// Localized texts of catalogue apps: a map from language tag ("zh-CN", "en") to the text in that
// language, its cleaning, the one display text it gives, and its stored JSON form (a compact
// object with keys in byte order, "{}" when empty). Nothing here fails: text that cannot be read
// decodes to the empty map.
#pragma once

#include <boost/json/fwd.hpp>
#include <boost/json/storage_ptr.hpp>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace catalogmeta {

// Language tags are compared exactly (letter case and separator count).
using LocalizedText = std::map<std::string, std::string>;

// Keys and values trimmed; pairs with an empty key or value dropped. The argument is untouched.
LocalizedText CleanLocalizedText(const LocalizedText& text);
// True when nothing is left after cleaning.
bool IsZero(const LocalizedText& text);
// The display text: the first of "zh-CN", "zh_Hans", "zh", "en" present after cleaning, else the
// entry with the smallest tag, else the default, trimmed.
std::string Fallback(const LocalizedText& text, std::string_view fallback = "");

// The stored text of the cleaned map; "{}" when it is empty.
std::string EncodeLocalizedText(const LocalizedText& text);
// The cleaned map of a stored text. Blank text, "null", and anything but a JSON object of texts
// (a single number, boolean, array or object among the values included) give the empty map; a
// null value reads as an empty text, so its entry is dropped.
LocalizedText DecodeLocalizedText(std::string_view text);

// Reads a JSON value of the catalogue document as a localized map, as received (not cleaned):
// null gives the empty map, a null value an empty text; anything else but an object of texts is
// refused.
base::Status ReadLocalizedText(const boost::json::value& v, LocalizedText& out);

// The JSON object of the cleaned map, keys in byte order.
boost::json::object LocalizedTextJSON(const LocalizedText& text, boost::json::storage_ptr sp = {});

}  // namespace catalogmeta
