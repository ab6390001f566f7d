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

// Appends JSON text that the parser reads back as v, for text the service writes to read again
// itself: boost::json's text (strings byte for byte, numbers exact), except that an infinity,
// which the parser makes of a number beyond the range of a double, is written as 1e99999 or
// -1e99999 and so reads as that infinity again, where boost::json writes "Infinity", which no
// JSON parser reads.
void SerializeExactTo(std::string& out, const boost::json::value& v);

// An object whose members are the map's entries in ascending key order, the order in which
// map-like members are written.
boost::json::object SortedObject(const std::map<std::string, std::string>& m,
                                 boost::json::storage_ptr sp = {});

}  // namespace jsonx
