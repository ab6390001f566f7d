// Base64 in its standard and URL-safe forms, on OpenSSL's block encoder and decoder.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

// Standard alphabet with "=" padding.
std::string Base64StdEncode(std::string_view bytes);
// Strict decoding of padded standard Base64.
Result<std::string> Base64StdDecode(std::string_view text);

// URL-safe alphabet without padding.
std::string Base64URLEncode(std::string_view bytes);
// Refuses padding, characters outside the URL-safe alphabet and a last character whose unused
// bits are not zero, so every byte string has exactly one spelling ("illegal base64 data at
// input byte N").
Result<std::string> Base64URLDecode(std::string_view text);

}  // namespace base
