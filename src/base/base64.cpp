/*
 * Wraps OpenSSL's block functions, which work on whole groups of 4 characters and 3 bytes, and
 * adds the strictness they lack. Both decoders check the alphabet first, decode through
 * DecodeBlocks, then encode the result again and demand the same text. The URL-safe pair converts
 * to and from the standard form around the same core.
 */
#include "base/base64.hpp"

#include <openssl/evp.h>

namespace base {
namespace {

Error IllegalByte(size_t at) {
  return Error(ErrorKind::InvalidArgument,
               "illegal base64 data at input byte " + std::to_string(at));
}

bool StdChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Decodes padded standard text whose characters were checked; the decoded bytes without the
// zero bytes that the block decoder counts for padding.
std::string DecodeBlocks(std::string_view text) {
  std::string out(3 * (text.size() / 4), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  // The block decoder returns 3 bytes for "QQ==" with the padding counted as zeros; two "=" take
  // the length down to 1.
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && len > 0; --i) --len;
  out.resize(len);
  return out;
}

}  // namespace

std::string Base64StdEncode(std::string_view bytes) {
  // The extra byte holds the NUL that EVP_EncodeBlock writes after the text: one input byte needs
  // 4 + 1, and the resize below drops the last.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

Result<std::string> Base64StdDecode(std::string_view text) {
  if (text.size() % 4 != 0) return Fail(IllegalByte(text.size()));
  // At most two "=" count as padding, so in "A===" the one at index 1 is reported as illegal.
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i + pad < text.size(); ++i) {
    if (!StdChar(text[i])) return Fail(IllegalByte(i));
  }
  std::string out = DecodeBlocks(text);
  // "QR==" decodes to the same byte as "QQ==" but differs in unused bits; encoding again gives
  // "QQ==", so it is refused.
  if (Base64StdEncode(out) != text) return Fail(IllegalByte(text.size() - 1));
  return out;
}

std::string Base64URLEncode(std::string_view bytes) {
  std::string s = Base64StdEncode(bytes);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return s;
}

Result<std::string> Base64URLDecode(std::string_view text) {
  std::string std_text(text);
  for (size_t i = 0; i < std_text.size(); ++i) {
    char& c = std_text[i];
    if (c == '-') {
      c = '+';
    } else if (c == '_') {
      c = '/';
    } else if (c == '+' || c == '/' || !StdChar(c)) {
      // "+" and "/" are refused explicitly because StdChar accepts them; "=" fails StdChar, which
      // keeps padding out.
      return Fail(IllegalByte(i));
    }
  }
  // A lone character in the last group carries fewer than 8 bits.
  if (text.size() % 4 == 1) return Fail(IllegalByte(text.size() - 1));
  // Restores the padding DecodeBlocks expects: 2 characters over a full group get "==", 3 get "=",
  // and the outer remainder keeps a full group from getting four.
  std_text.append((4 - std_text.size() % 4) % 4, '=');
  std::string out = DecodeBlocks(std_text);
  // Unused low bits of the last character must be zero: only the canonical spelling decodes.
  if (Base64URLEncode(out) != text) return Fail(IllegalByte(text.size() - 1));
  return out;
}

}  // namespace base
