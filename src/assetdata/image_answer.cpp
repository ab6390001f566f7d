/*
 * Answers a request for an image from its bytes, media type and digest. ServeImageMetadata sets
 * the headers and settles the cases that have no body, and ServeImage sends the content only when
 * those did not apply. Headers are set before the status is written; a caller that gets false back
 * still has to write the status itself.
 */
#include "assetdata/image_answer.hpp"

#include <string>

#include "assetdata/local_url.hpp"
#include "base/strings.hpp"

namespace assetdata {

bool headerHasETag(std::string_view if_none_match, std::string_view tag) {
  // Without this, an empty header value, which the loop reads as one empty item, would equal an
  // empty tag.
  if (tag.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t comma = if_none_match.find(',', start);
    std::string_view item = if_none_match.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (base::TrimSpace(item) == tag) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

bool ServeImageMetadata(http::ResponseWriter& w, const http::Request& r,
                        std::string_view media_type, std::string_view digest, int64_t size) {
  std::string tag = ETag(digest);
  http::Headers& h = w.Header();
  h.Set("Content-Type", media_type);
  h.Set("Cache-Control", kImageCacheControl);
  // An image is never to be read as anything else, whatever its bytes look like.
  h.Set("X-Content-Type-Options", "nosniff");
  if (!tag.empty()) {
    h.Set("ETag", tag);
    // Tested ahead of the method, so a HEAD request can get the 304 too, and ahead of
    // "Content-Length", which that answer therefore does not set.
    if (headerHasETag(r.headers.Get("If-None-Match"), tag)) {
      w.WriteHeader(304);
      return true;
    }
  }
  h.Set("Content-Length", std::to_string(size));
  if (r.method != "HEAD") return false;
  w.WriteHeader(200);
  return true;
}

void ServeImage(http::ResponseWriter& w, const http::Request& r, std::string_view media_type,
                std::string_view digest, std::string_view content) {
  if (ServeImageMetadata(w, r, media_type, digest, static_cast<int64_t>(content.size()))) return;
  w.WriteHeader(200);
  (void)w.Write(content);
}

}  // namespace assetdata
