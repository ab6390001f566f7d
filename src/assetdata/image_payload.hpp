// Image payloads: which image bytes the client stores and serves. The type is decided by the
// content's leading bytes; only PNG, JPEG and WebP are accepted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace assetdata {

// The limit every caller in the service passes: 2 MiB.
inline constexpr int64_t kMaxImageBytes = 2 * 1024 * 1024;

// One validated image: MediaType is "image/png", "image/jpeg" or "image/webp"; Data is never
// empty and at most the limit it was checked against.
struct ImagePayload {
  std::string MediaType;
  std::string Data;
};

// Fixed failures, comparable by identity (SameAs).
const base::Error& ErrNotDataURL();           // "not a data URL"
const base::Error& ErrImageTooLarge();        // "image is too large"
const base::Error& ErrUnsupportedImageType();  // "unsupported image type"

// Validates content against a declared media type (empty: any accepted type) and the limit, in
// this order: a positive limit, content present, at most the limit, a declared type that is
// accepted, a sniffed type that is accepted, the two types equal.
base::Result<ImagePayload> NewImagePayload(std::string_view content, std::string_view declared,
                                           int64_t limit);

// A media type without parameters, lower case: the type/subtype of a well-formed Content-Type
// value, else the whole trimmed text.
std::string normalizeMediaType(std::string_view media_type);
// The normalised type that the first (at most 512) bytes suggest.
std::string detectMediaType(std::string_view content);
// Whether a normalised type is one of the three accepted ones.
bool supportedImageType(std::string_view media_type);

}  // namespace assetdata
