/*
 * Turns a Range header into absolute start and length pairs that lie inside the content.
 * ParseRange walks the comma-separated specs and clamps each to the size. A spec with nothing to
 * give is noted rather than failing at once, so the choice between "no overlap" and success falls
 * after the last spec, while malformed text ends the parse immediately.
 */
#include "http/byte_range.hpp"

#include "base/strings.hpp"

namespace http {
namespace {

// Empty marker carried as the error's detail, so IsNoOverlap can tell this failure from malformed
// text without comparing messages.
struct NoOverlap {};

base::Error Invalid() {
  return base::Error(base::ErrorKind::InvalidArgument, "invalid range");
}

std::optional<uint64_t> ParseUint(std::string_view s) {
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the loop needs no
  // overflow check. Leading zeros count towards the limit.
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

base::Result<std::vector<ByteRange>> ParseRange(std::string_view header, uint64_t size) {
  std::vector<ByteRange> out;
  if (header.empty()) return out;
  constexpr std::string_view kPrefix = "bytes=";
  if (!base::StartsWith(header, kPrefix)) return base::Fail(Invalid());
  bool no_overlap = false;
  std::string_view rest = header.substr(kPrefix.size());
  while (true) {
    size_t comma = rest.find(',');
    std::string_view spec = base::TrimSpace(rest.substr(0, comma));
    // Blank list elements are skipped, so "bytes=0-1,,5-6" gives two ranges and a bare "bytes="
    // gives an empty list without an error.
    if (!spec.empty()) {
      size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return base::Fail(Invalid());
      std::string_view a = base::TrimSpace(spec.substr(0, dash));
      std::string_view b = base::TrimSpace(spec.substr(dash + 1));
      ByteRange r;
      if (a.empty()) {
        // "-n": the last n bytes.
        if (!b.empty() && b.front() == '-') return base::Fail(Invalid());
        auto n = ParseUint(b);
        if (!n) return base::Fail(Invalid());
        if (*n == 0 || size == 0) {
          // Nothing to give: not a range of zero bytes.
          no_overlap = true;
        } else {
          // With size 100, "-500" is cut to 100 and becomes start 0, length 100.
          if (*n > size) *n = size;
          r.start = size - *n;
          r.length = *n;
          out.push_back(r);
        }
      } else {
        auto start = ParseUint(a);
        if (!start) return base::Fail(Invalid());
        // Empty content ends up here for every start, so size - 1 below cannot wrap around.
        if (*start >= size) {
          no_overlap = true;
        } else {
          r.start = *start;
          if (b.empty()) {
            r.length = size - *start;
          } else {
            auto end = ParseUint(b);
            if (!end || *start > *end) return base::Fail(Invalid());
            // The end is inclusive: with size 100, "90-200" is cut to end 99 and gets length 10.
            if (*end >= size) *end = size - 1;
            r.length = *end - *start + 1;
          }
          out.push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  // One usable range is enough for success; the dropped ones then go unreported.
  if (no_overlap && out.empty()) {
    return base::Fail(base::Error::WithDetail(base::ErrorKind::InvalidArgument,
                                              "invalid range: failed to overlap", NoOverlap{}));
  }
  return out;
}

bool IsNoOverlap(const base::Error& e) {
  return e.As<NoOverlap>() != nullptr;
}

}  // namespace http
