// Small helpers that keep answer-record writers short: optional members and lists that are
// never written as null.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jsonx {

// Puts key: value only when the text is not empty.
inline void PutIfNotEmpty(boost::json::object& o, std::string_view key, std::string_view value) {
  if (!value.empty()) o[key] = value;
}

// Puts key: value only when the optional holds a value.
template <class T>
void PutIfSet(boost::json::object& o, std::string_view key, const std::optional<T>& value) {
  if (value) o[key] = *value;
}

// A JSON array of texts; an empty list gives [] (never null).
inline boost::json::array StringArray(const std::vector<std::string>& items) {
  boost::json::array a;
  a.reserve(items.size());
  for (const auto& s : items) a.emplace_back(s);
  return a;
}

// A JSON array with one element per item, each made by `write` (in the same storage, for the
// elements to be moved in rather than copied).
template <class T, class Write>
boost::json::array ArrayOf(const std::vector<T>& items, Write write,
                           boost::json::storage_ptr sp = {}) {
  boost::json::array a(std::move(sp));
  a.reserve(items.size());
  for (const auto& item : items) a.emplace_back(write(item));
  return a;
}

}  // namespace jsonx
