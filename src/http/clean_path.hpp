// Path cleaning for request paths: one leading "/", no repeated slashes, no "." or ".." segments.
#pragma once

#include <string>
#include <string_view>

namespace http {

// Lexical clean of a slash-separated path ("a//b/./c/.." -> "a/b"); "" becomes ".".
std::string CleanPath(std::string_view p);

// The canonical form of a request path: rooted, cleaned, with a trailing slash kept
// ("" -> "/", "/a//b/" -> "/a/b/").
std::string CleanRequestPath(std::string_view p);

// True when CleanRequestPath(p) == p, without building the cleaned text.
bool IsCleanRequestPath(std::string_view p);

}  // namespace http
