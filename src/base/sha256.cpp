/*
 * Hashes bytes with a single OpenSSL call; the hex form runs the same digest through HexLower, two
 * digits per byte.
 */
#include "base/sha256.hpp"

#include <openssl/sha.h>

#include "base/strings.hpp"

namespace base {

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest d;
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return d;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256Digest d = Sha256(bytes);
  return HexLower(d.data(), d.size());
}

}  // namespace base
