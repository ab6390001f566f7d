// Content types of served files: by file extension, else sniffed from the first bytes.
#pragma once

#include <string_view>

namespace http {

// The type for the name's extension (compared without regard to case), or "" when unknown.
std::string_view TypeByExtension(std::string_view name);

// The type that the first bytes of the content suggest: HTML, XML, SVG, PDF, PNG, JPEG, GIF,
// WebP, ICO, plain text ("text/plain; charset=utf-8"), else "application/octet-stream".
std::string_view DetectContentType(std::string_view data);

}  // namespace http
