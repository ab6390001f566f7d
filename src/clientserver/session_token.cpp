/*
 * Makes and checks signed tokens of the form payload.signature. Signing encodes the JSON text as
 * unpadded URL-safe base64, computes an HMAC-SHA256 over that encoded text and appends the digest
 * in the same encoding. Verification runs the other way and parses the JSON only after the
 * signature has matched. The encoder and decoder share one alphabet, and random client tokens are
 * produced separately from the OpenSSL generator.
 */
#include "clientserver/session_token.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "base/strings.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/request_body.hpp"

namespace clientserver {
namespace {

// A character's position is its 6-bit value, so the order is part of the token format. The dot is
// absent, which lets it separate the two token parts.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

struct DecodeTable {
  int8_t v[256];
  constexpr DecodeTable() : v() {
    // -1 marks bytes outside the alphabet; that includes '=', so padded input is rejected.
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 64; ++i)
      v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr DecodeTable kDecode;

using Digest = std::array<unsigned char, 32>;

Digest HmacSHA256(std::string_view key, std::string_view data) {
  Digest out{};
  unsigned int len = 0;
  static const unsigned char kEmpty = 0;
  // An empty view may carry a null data pointer, so a non-null pointer with length 0 is passed
  // instead.
  const void* k = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  HMAC(EVP_sha256(), k, static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  return out;
}

base::Error IllegalByte(size_t at) {
  return base::Error(base::ErrorKind::InvalidArgument,
                     "illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

std::string Base64URLEncode(std::string_view bytes) {
  std::string out;
  // Exact length without padding: 1 byte gives 2 characters, 2 give 3 and 3 give 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // A tail of one byte becomes two characters, the second padded with zero bits: 0x41 gives 16 and
  // 16, "QQ".
  if (n - i == 1) {
    uint32_t v = uint32_t{p[i]} << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (n - i == 2) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

base::Result<std::string> Base64URLDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int8_t d = kDecode.v[static_cast<unsigned char>(text[i])];
    if (d < 0) return base::Fail(IllegalByte(i));
    // Old bits shift out of the top harmlessly, because fewer than 8 pending bits are ever carried
    // over. For "QQ", acc is 1040 with 12 bits; shifting by 4 yields 65, and the 4 left over are
    // zero.
    acc = (acc << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // A lone character in the last group carries fewer than 8 bits.
  if (text.size() % 4 == 1) return base::Fail(IllegalByte(text.size() - 1));
  // The unused low bits of the last character must be zero, so that each byte string has
  // exactly one encoding (no two spellings of one signature).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return base::Fail(IllegalByte(text.size() - 1));
  return out;
}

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
  const size_t dot = token.find('.');
  if (dot == std::string_view::npos) {
    return base::Fail(base::ErrorKind::InvalidArgument, "invalid token");
  }
  std::string_view payload_part = token.substr(0, dot);
  // Splitting at the first dot puts a second one in this part, where decoding rejects it. Error
  // offsets count from the start of the signature, not of the token.
  auto sig = Base64URLDecode(token.substr(dot + 1));
  if (!sig) return base::Fail(sig.error());
  // The MAC covers the encoded payload exactly as received, matching signJSON, so nothing has to
  // be re-encoded.
  Digest want = HmacSHA256(secret, payload_part);
  // The length test must come first, since CRYPTO_memcmp reads 32 bytes from both sides; its
  // running time does not depend on where they differ.
  if (sig->size() != want.size() || CRYPTO_memcmp(sig->data(), want.data(), want.size()) != 0) {
    return base::Fail(base::ErrorKind::InvalidArgument, "invalid signature");
  }
  auto payload = Base64URLDecode(payload_part);
  if (!payload) return base::Fail(payload.error());
  return jsonx::ParseValue(*payload);
}

std::string randomClientToken() {
  unsigned char buf[16];
  if (RAND_bytes(buf, sizeof buf) != 1) {
    // The random source is relied on; a token must never come from anything else.
    std::abort();
  }
  // 16 random bytes become 32 hex digits.
  return base::HexLower(buf, sizeof buf);
}

}  // namespace clientserver
