// The answer of a stored image: long-lived caching headers, the conditional 304, and HEAD.
#pragma once

#include <cstdint>
#include <string_view>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace assetdata {

// "Cache-Control" of every image answer: one year, never revalidated.
inline constexpr std::string_view kImageCacheControl = "public, max-age=31536000, immutable";

// Sets "Content-Type", "Cache-Control", "X-Content-Type-Options: nosniff" and, for a non-empty
// digest, "ETag". Answers 304 when the request's first "If-None-Match" lists that tag exactly;
// otherwise sets "Content-Length" to size. True when the answer is complete and no body may
// follow: the 304, or a HEAD request (status 200).
bool ServeImageMetadata(http::ResponseWriter& w, const http::Request& r,
                        std::string_view media_type, std::string_view digest, int64_t size);

// ServeImageMetadata with the content's size, then the content with status 200 unless that was
// complete.
void ServeImage(http::ResponseWriter& w, const http::Request& r, std::string_view media_type,
                std::string_view digest, std::string_view content);

// Whether one item of an If-None-Match value (split at ",", trimmed) equals the tag exactly;
// "*" and weak tags do not match.
bool headerHasETag(std::string_view if_none_match, std::string_view tag);

}  // namespace assetdata
