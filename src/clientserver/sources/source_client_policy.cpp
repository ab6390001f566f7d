/*
 * Trims the minimum version and its message, limits their length in code points rather than bytes,
 * and writes the non-empty ones as JSON.
 */
#include "clientserver/sources/source_client_policy.hpp"

#include "base/strings.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {
namespace {

// The first `max` code points; a text that is cut comes out as valid UTF-8.
std::string CutRunes(std::string_view s, size_t max) {
  // A text within the limit is returned byte for byte; only a longer one is decoded and rebuilt,
  // with DecodeRune moving i past each code point.
  if (base::RuneCount(s) <= max) return std::string(s);
  std::string out;
  size_t i = 0;
  for (size_t n = 0; n < max && i < s.size(); ++n) base::AppendRune(out, base::DecodeRune(s, i));
  return out;
}

}  // namespace

boost::json::object SourceClientPolicyDTO::ToJSON() const {
  boost::json::object o;
  jsonx::PutIfNotEmpty(o, "minVersion", MinVersion);
  jsonx::PutIfNotEmpty(o, "message", Message);
  return o;
}

SourceClientPolicyDTO normalizeSourceClientPolicy(std::string_view min_version,
                                                  std::string_view message) {
  return {CutRunes(base::TrimSpace(min_version), kMaxMinClientVersionRunes),
          CutRunes(base::TrimSpace(message), kMaxMinClientVersionMessageRunes)};
}

}  // namespace clientserver
