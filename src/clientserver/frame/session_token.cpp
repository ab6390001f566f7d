/*
 * Builds and checks tokens whose MAC covers the encoded payload characters, not the JSON behind
 * them, so checking one needs no canonical JSON form. Both signJSON overloads end in the same
 * path, and verifyJSON runs the same HMAC helper over the text before the dot. No state is kept
 * between calls: a token verifies only under the key that signed it.
 */
#include "clientserver/frame/session_token.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "base/base64.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/request_body.hpp"

namespace clientserver {
namespace {

using Digest = std::array<unsigned char, 32>;

Digest HmacSHA256(std::string_view key, std::string_view data) {
  Digest out{};
  unsigned int len = 0;
  static const unsigned char kEmpty = 0;
  // An empty view may hold a null pointer, so an empty key is passed as a real address with length
  // 0.
  const void* k = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  HMAC(EVP_sha256(), k, static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  return out;
}

}  // namespace

std::string signJSON(std::string_view secret, std::string_view json_text) {
  std::string payload = Base64URLEncode(json_text);
  Digest mac = HmacSHA256(secret, payload);
  std::string sig =
      Base64URLEncode(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
  return payload + "." + sig;
}

std::string signJSON(std::string_view secret, const boost::json::object& payload) {
  return signJSON(secret, jsonx::Encode(payload));
}

base::Result<boost::json::value> verifyJSON(std::string_view secret, std::string_view token) {
  // Base64url has no dot, so the first one is the separator. In "a.b.c" the signature part is
  // "b.c", which the strict decoder refuses.
  const size_t dot = token.find('.');
  if (dot == std::string_view::npos) {
    return base::Fail(base::ErrorKind::InvalidArgument, "invalid token");
  }
  std::string_view payload_part = token.substr(0, dot);
  auto sig = TRY(Base64URLDecode(token.substr(dot + 1)));
  Digest want = HmacSHA256(secret, payload_part);
  // The length goes first because CRYPTO_memcmp reads 32 bytes from both sides; its time does not
  // depend on where they differ.
  if (sig.size() != want.size() || CRYPTO_memcmp(sig.data(), want.data(), want.size()) != 0) {
    return base::Fail(base::ErrorKind::InvalidArgument, "invalid signature");
  }
  auto payload = TRY(Base64URLDecode(payload_part));
  return jsonx::ParseValue(payload);
}

std::string randomClientToken() {
  unsigned char buf[16];
  if (RAND_bytes(buf, sizeof buf) != 1) {
    // The random source is relied on; a token must never come from anything else.
    std::abort();
  }
  return base::HexLower(buf, sizeof buf);
}

}  // namespace clientserver
