// Local image URLs ("<prefix>/<id>") and the entity tag of a stored image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace assetdata {

// The prefix of the service's image route: a stored image is at "/api/client/v1/assets/<id>".
inline constexpr std::string_view kClientAssetPrefix = "/api/client/v1/assets";

// The prefix without trailing "/", one "/", and the id; empty for an id of 0 or less.
std::string URL(std::string_view prefix, int64_t id);

// The id of a local image URL: the trimmed text must begin with the prefix (in an absolute
// http(s) URL, the prefix may come anywhere), followed by one positive decimal id with only
// "/" around it.
std::optional<int64_t> AssetIDFromURL(std::string_view prefix, std::string_view url);

// "\"sha256-<digest>\"" with the digest trimmed and lower-cased; empty for an empty digest.
std::string ETag(std::string_view digest);

}  // namespace assetdata
