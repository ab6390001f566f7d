/*
 * Builds and reads back the URLs of local images and makes their entity tags. URL and
 * AssetIDFromURL are inverses for a positive id and a prefix without a trailing "/".
 */
#include "assetdata/local_url.hpp"

#include "base/strings.hpp"

namespace assetdata {

std::string URL(std::string_view prefix, int64_t id) {
  if (id <= 0) return "";
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  return std::string(prefix) + "/" + std::to_string(id);
}

std::optional<int64_t> AssetIDFromURL(std::string_view prefix, std::string_view url) {
  std::string_view text = base::TrimSpace(url);
  if (base::StartsWith(text, "http://") || base::StartsWith(text, "https://")) {
    // Skips scheme and host by cutting at the first occurrence of the prefix, so the relative and
    // the absolute form share the checks below.
    size_t at = text.find(prefix);
    if (at == std::string_view::npos) return std::nullopt;
    text.remove_prefix(at);
  }
  if (!base::StartsWith(text, prefix)) return std::nullopt;
  std::string_view rest = text.substr(prefix.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // A further path segment, as in "7/edit", makes it another resource.
  if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
  std::optional<int64_t> id = base::ParseInt64(rest);
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

std::string ETag(std::string_view digest) {
  std::string d = base::Trim(base::ToLowerASCII(digest));
  if (d.empty()) return "";
  // The quotes belong to the tag, which headerHasETag compares whole.
  return "\"sha256-" + d + "\"";
}

}  // namespace assetdata
