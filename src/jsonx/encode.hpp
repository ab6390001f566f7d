// Compact JSON text for every answer of the service: members in insertion order, HTML-sensitive
// characters and the line/paragraph separators escaped, invalid UTF-8 replaced by U+FFFD.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <string>
#include <string_view>

namespace jsonx {

// The value as compact JSON text (no trailing line feed).
std::string Encode(const boost::json::value& v);
// Appends the JSON text of v to out.
void EncodeTo(std::string& out, const boost::json::value& v);
// Appends s as a quoted JSON string with the escapes above.
void EncodeStringTo(std::string& out, std::string_view s);

// An object whose members are the map's entries in ascending key order, the order in which
// map-like members are written.
boost::json::object SortedObject(const std::map<std::string, std::string>& m,
                                 boost::json::storage_ptr sp = {});

}  // namespace jsonx
