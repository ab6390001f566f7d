// The data-URL and image-type reader. The first byte picks the size limit (small limits reach
// the size checks); the rest is the data URL. A payload that is accepted has one of the three
// types, the type its bytes sniff as, at least one and at most limit bytes, and reads back the
// same when written again as a data URL. The same bytes checked as fetched content with the
// header's type agree, and media-type normalisation is idempotent.
#include "assetdata/data_url.hpp"
#include "base/base64.hpp"
#include "base/strings.hpp"
#include "fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int64_t limit = data[0] == 0 ? assetdata::kMaxImageBytes : data[0] * 16;
  std::string_view text = fuzz::Text(data + 1, size - 1);

  std::string normal = assetdata::normalizeMediaType(text);
  FUZZ_CHECK(assetdata::normalizeMediaType(normal) == normal);

  auto payload = assetdata::ParseDataURL(text, limit);
  if (!payload) {
    if (!base::StartsWith(base::TrimSpace(text), "data:")) {
      FUZZ_CHECK(payload.error().SameAs(assetdata::ErrNotDataURL()));
    }
    return 0;
  }
  FUZZ_CHECK(base::StartsWith(base::TrimSpace(text), "data:"));
  FUZZ_CHECK(assetdata::supportedImageType(payload->MediaType));
  FUZZ_CHECK(assetdata::detectMediaType(payload->Data) == payload->MediaType);
  FUZZ_CHECK(!payload->Data.empty());
  FUZZ_CHECK(static_cast<int64_t>(payload->Data.size()) <= limit);

  auto again = assetdata::ParseDataURL(
      "data:" + payload->MediaType + ";base64," + base::Base64StdEncode(payload->Data), limit);
  FUZZ_CHECK(again && again->MediaType == payload->MediaType && again->Data == payload->Data);
  auto fetched = assetdata::NewImagePayload(payload->Data, payload->MediaType, limit);
  FUZZ_CHECK(fetched && fetched->MediaType == payload->MediaType);
  return 0;
}
