// Inline images: base64 data URLs ("data:image/png;base64,...") read into image payloads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "assetdata/image_payload.hpp"
#include "base/error.hpp"

namespace assetdata {

// The image of a base64 data URL (surrounding white space ignored; "data:" in lower case). An
// encoded part longer than twice the limit is refused as too large before anything is decoded;
// line breaks inside it are skipped. The decoded bytes are validated by NewImagePayload with the
// header's media type.
base::Result<ImagePayload> ParseDataURL(std::string_view data_url, int64_t limit);

// The header of a data URL ("data:" included or not): its normalised media type (an empty
// header counts as "text/plain") and whether a later ";"-item is "base64" in any letter case.
struct DataURLHeader {
  std::string media_type;
  bool base64 = false;
};
DataURLHeader parseBase64DataHeader(std::string_view header);

}  // namespace assetdata
