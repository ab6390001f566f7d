/*
 * Decides whether bytes may become an ImagePayload. NewImagePayload compares two types, the
 * declared one and the one sniffed from the content, after both went through normalizeMediaType,
 * so that parameters and letter case do not matter. Behind it stands a small Content-Type parser
 * whose helpers share one index into the text: each moves it past what it consumed, and
 * ParseContentType checks the character found there.
 */
#include "assetdata/image_payload.hpp"

#include <optional>

#include "base/strings.hpp"
#include "http/content_type.hpp"

namespace assetdata {
namespace {

base::Error Invalid(std::string message) {
  return base::Error(base::ErrorKind::InvalidArgument, std::move(message));
}

bool TokenChar(char c) {
  // Also refuses bytes from 0x80 up: where char is signed they are negative and fail the first
  // test, where it is unsigned they fail the second.
  if (c <= ' ' || c >= 0x7f) return false;
  static constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=";
  return kSpecials.find(c) == std::string_view::npos;
}

// Consumes a token at s[i]; empty when there is none.
std::string_view Token(std::string_view s, size_t& i) {
  size_t start = i;
  while (i < s.size() && TokenChar(s[i])) ++i;
  return s.substr(start, i - start);
}

void SkipSpace(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// A quoted string at s[i] (with backslash escapes); false when it does not close.
bool QuotedString(std::string_view s, size_t& i) {
  // On success i ends just past the closing quote, so the caller goes on with the next ";" or the
  // end.
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // Steps over the escaped character, so the inner quote in "a\"b" does not close the string;
      // a backslash at the very end leaves it unclosed.
      if (++i >= s.size()) return false;
    } else if (s[i] == '"') {
      ++i;
      return true;
    }
  }
  return false;
}

// type "/" subtype *(";" attribute "=" value) of RFC 2045; trailing semicolons are allowed.
// Returns "type/subtype", or none when the text does not follow the grammar.
std::optional<std::string> ParseContentType(std::string_view s) {
  size_t i = 0;
  std::string_view type = Token(s, i);
  if (type.empty() || i >= s.size() || s[i] != '/') return std::nullopt;
  ++i;
  std::string_view subtype = Token(s, i);
  if (subtype.empty()) return std::nullopt;
  for (;;) {
    SkipSpace(s, i);
    if (i == s.size()) break;
    if (s[i] != ';') return std::nullopt;
    ++i;
    SkipSpace(s, i);
    if (i == s.size()) break;
    // An empty parameter, as in "image/png;;q=1": the next round consumes the second semicolon.
    if (s[i] == ';') continue;
    // No space is allowed around "=", so "image/png; q =1" is refused.
    if (Token(s, i).empty() || i >= s.size() || s[i] != '=') return std::nullopt;
    ++i;
    if (i < s.size() && s[i] == '"') {
      if (!QuotedString(s, i)) return std::nullopt;
    } else if (Token(s, i).empty()) {
      return std::nullopt;
    }
  }
  return std::string(type) + "/" + std::string(subtype);
}

}  // namespace

const base::Error& ErrNotDataURL() {
  // One static object per function, so each call returns the same error and a comparison by
  // identity works.
  static const base::Error e = Invalid("not a data URL");
  return e;
}
const base::Error& ErrImageTooLarge() {
  static const base::Error e(base::ErrorKind::TooLarge, "image is too large");
  return e;
}
const base::Error& ErrUnsupportedImageType() {
  static const base::Error e = Invalid("unsupported image type");
  return e;
}

std::string normalizeMediaType(std::string_view media_type) {
  std::string_view trimmed = base::TrimSpace(media_type);
  if (trimmed.empty()) return "";
  std::optional<std::string> parsed = ParseContentType(trimmed);
  // Text that does not parse is kept whole, so "image/png; x" matches no accepted type and is
  // later refused as unsupported instead of passing as "image/png".
  return base::Trim(base::ToLowerASCII(parsed ? *parsed : std::string(trimmed)));
}

std::string detectMediaType(std::string_view content) {
  return normalizeMediaType(http::DetectContentType(content.substr(0, 512)));
}

bool supportedImageType(std::string_view media_type) {
  return media_type == "image/png" || media_type == "image/jpeg" || media_type == "image/webp";
}

base::Result<ImagePayload> NewImagePayload(std::string_view content, std::string_view declared,
                                           int64_t limit) {
  if (limit <= 0) return base::Fail(Invalid("max image size must be positive"));
  if (content.empty()) return base::Fail(Invalid("image is empty"));
  // The cast is sound because the limit is known to be positive here; content of exactly the limit
  // passes.
  if (content.size() > static_cast<uint64_t>(limit)) return base::Fail(ErrImageTooLarge());
  std::string declared_type = normalizeMediaType(declared);
  if (!declared_type.empty() && !supportedImageType(declared_type)) {
    return base::Fail(ErrUnsupportedImageType());
  }
  std::string sniffed = detectMediaType(content);
  if (!supportedImageType(sniffed)) return base::Fail(ErrUnsupportedImageType());
  // Reached only with two accepted types, so PNG bytes declared as "image/jpeg" fail here, while a
  // declared "image/gif" was already refused above.
  if (!declared_type.empty() && declared_type != sniffed) {
    return base::Fail(Invalid("image content type does not match declared media type"));
  }
  return ImagePayload{std::move(sniffed), std::string(content)};
}

}  // namespace assetdata
