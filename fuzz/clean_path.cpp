// The request path cleaner and the request target splitter: the clean form of any path is
// rooted, clean by the cleaner's own test and a fixed point, and the test agrees with the
// cleaner on every path.
#include "http/clean_path.hpp"

#include <string>

#include "fuzz/check.hpp"
#include "http/request.hpp"

namespace {

void CheckPath(std::string_view p) {
  std::string clean = http::CleanRequestPath(p);
  FUZZ_CHECK(!clean.empty() && clean.front() == '/');
  FUZZ_CHECK(http::IsCleanRequestPath(clean));
  FUZZ_CHECK(http::CleanRequestPath(clean) == clean);
  FUZZ_CHECK(http::IsCleanRequestPath(p) == (clean == p));
  // No segment of the clean form climbs or repeats a slash.
  FUZZ_CHECK(clean.find("//") == std::string::npos);
  FUZZ_CHECK(clean.find("/../") == std::string::npos && !clean.ends_with("/.."));
  FUZZ_CHECK(clean.find("/./") == std::string::npos && !clean.ends_with("/."));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);
  CheckPath(text);
  http::Request r;
  if (r.SetTarget(text)) {
    FUZZ_CHECK(r.raw_query.size() < text.size() || r.raw_query.empty());
    CheckPath(r.path);
    CheckPath(r.raw_path);
  }
  return 0;
}
