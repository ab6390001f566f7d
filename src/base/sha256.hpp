// SHA-256 digests (OpenSSL's one-shot digest).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace base {

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest Sha256(std::string_view bytes);
// The digest as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace base
