// The query parser: pairs split on "&", key and value on the first "=", escapes decoded, a
// pair with a bad escape or a ";" in its key skipped. What it reads, written again as a form,
// reads back as the same pairs.
#include "fuzz/check.hpp"
#include "http/request.hpp"
#include "oidc/form.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw = fuzz::Text(data, size);
  http::QueryParams params = http::ParseQuery(raw);
  FUZZ_CHECK(params.size() <= raw.size());
  oidc::FormValues form(params.begin(), params.end());
  FUZZ_CHECK(http::ParseQuery(oidc::EncodeForm(form)) == params);
  return 0;
}
