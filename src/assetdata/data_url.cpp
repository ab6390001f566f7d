/*
 * Turns the text of an inline image into a validated payload. ParseDataURL cuts the trimmed text
 * at its first comma, reads the header through parseBase64DataHeader, strips line breaks, decodes,
 * and hands the bytes to NewImagePayload. The size bound and the header are checked first, so a
 * text refused there costs no decoding.
 */
#include "assetdata/data_url.hpp"

#include "base/base64.hpp"
#include "base/strings.hpp"

namespace assetdata {
namespace {

base::Error Invalid(std::string message) {
  return base::Error(base::ErrorKind::InvalidArgument, std::move(message));
}

}  // namespace

DataURLHeader parseBase64DataHeader(std::string_view header) {
  std::string_view rest = base::TrimSpace(header);
  if (base::StartsWith(rest, "data:")) rest.remove_prefix(5);
  if (rest.empty()) rest = "text/plain";
  std::vector<std::string> items = base::Split(rest, ';');
  DataURLHeader out;
  out.media_type = normalizeMediaType(items.front());
  // Starts at 1 because the first item is the media type: "data:base64,AAAA" does not count as
  // base64.
  for (size_t i = 1; i < items.size(); ++i) {
    if (base::EqualFoldASCII(base::TrimSpace(items[i]), "base64")) out.base64 = true;
  }
  return out;
}

base::Result<ImagePayload> ParseDataURL(std::string_view data_url, int64_t limit) {
  std::string_view text = base::TrimSpace(data_url);
  if (!base::StartsWith(text, "data:")) return base::Fail(ErrNotDataURL());
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return base::Fail(Invalid("invalid data URL"));
  std::string_view header = text.substr(0, comma);
  std::string_view encoded = text.substr(comma + 1);
  // Must precede the cast below, where a negative limit would wrap to a huge bound.
  if (limit <= 0) return base::Fail(Invalid("max image size must be positive"));
  // Counted in characters; bytes are never fewer, so the count is only needed past the bound.
  const uint64_t max_encoded = 2 * static_cast<uint64_t>(limit);
  // With a limit of 300, a full image needs 400 of the 600 characters allowed, which leaves room
  // for line breaks; NewImagePayload applies the exact limit to the decoded bytes.
  if (encoded.size() > max_encoded && base::RuneCount(encoded) > max_encoded) {
    return base::Fail(ErrImageTooLarge());
  }
  DataURLHeader parsed = parseBase64DataHeader(header);
  if (!parsed.base64) return base::Fail(Invalid("data URL must use base64 image data"));
  std::string compact;
  compact.reserve(encoded.size());
  for (char c : encoded) {
    if (c != '\r' && c != '\n') compact.push_back(c);
  }
  auto bytes = base::Base64StdDecode(compact);
  if (!bytes) return base::Fail(base::Error::Wrap("decode data URL: ", bytes.error()));
  return NewImagePayload(*bytes, parsed.media_type, limit);
}

}  // namespace assetdata
