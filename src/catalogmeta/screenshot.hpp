// Screenshots of catalogue apps and their stored JSON form: a compact array of the kept
// screenshots, keys in field order, "" when there is none. Decoding never fails: text that cannot
// be read gives no screenshots.
#pragma once

#include <boost/json/fwd.hpp>
#include <boost/json/storage_ptr.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/time.hpp"
#include "jsonx/shaped_parser.hpp"

namespace catalogmeta {

struct Screenshot {
  int64_t ID = 0;          // "id", left out when 0
  int64_t AppID = 0;       // "appId", left out when 0
  std::string ImageURL;    // "imageUrl"; a screenshot without one is dropped
  std::string Caption;     // "caption", left out when empty
  std::string DeviceType;  // "deviceType": "MOBILE" or "DESKTOP" once cleaned
  int64_t SortOrder = 0;   // "sortOrder", left out when 0
  // "createdAt", always written (RFC 3339, fractions as needed, its own offset); the zero time
  // when the catalogue gives none.
  base::Time CreatedAt = base::Time::Zero();

  boost::json::object ToJSON(boost::json::storage_ptr sp = {}) const;
};

// "MOBILE" for text that is "MOBILE" once trimmed and upper-cased by Unicode's simple mapping
// (so "mobile " and "MOBıLE", with a dotless i, too); "DESKTOP" for anything else.
std::string CleanDeviceType(std::string_view device_type);

// Image URLs and captions trimmed, device types cleaned, screenshots without an image URL
// dropped; order kept.
std::vector<Screenshot> CleanScreenshots(const std::vector<Screenshot>& screenshots);

// The stored text of the cleaned list; "" when none is left.
std::string EncodeScreenshots(const std::vector<Screenshot>& screenshots);
// The cleaned list of a stored text; blank text, or anything but an array of screenshot objects
// of the right types (a "createdAt" that is not RFC 3339 text included), gives none.
std::vector<Screenshot> DecodeScreenshots(std::string_view text);

// Reads one screenshot object strictly by type (unknown keys ignored, null as absent);
// "createdAt" only from RFC 3339 text.
base::Status ReadScreenshot(const boost::json::value& v, Screenshot& out);
// Reads an array of screenshot objects (null: none; a null item: an empty screenshot).
// What ReadScreenshot reads of a screenshot object.
const jsonx::Shape& ScreenshotShape();
base::Status ReadScreenshots(const boost::json::value& v, std::vector<Screenshot>& out);

}  // namespace catalogmeta
