// Ads a catalogue publishes, their normaliser and their stored JSON text (column ads_json).
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "jsonx/shaped_parser.hpp"

namespace clientserver {

struct SourceAdDTO {
  int64_t ID = 0;
  bool Enabled = false;
  std::string Title;
  std::string Body;
  std::string ImageURL;
  std::string LinkLabel;
  std::string LinkURL;
  std::string StartsAt;
  std::string EndsAt;
  int64_t SortOrder = 0;
  std::string UpdatedAt;

  // Keys in field order; every member but "enabled" left out when empty.
  boost::json::object ToJSON() const;
  // Reads one ad object strictly by type; members that name no field are ignored.
  static base::Status Read(const boost::json::value& v, SourceAdDTO& out);
  // What Read reads of an object.
  static const jsonx::Shape& ReadShape();
};

// Enabled ads with a title, body or (web) image, texts trimmed, image and link cleaned as web
// URLs, times normalised, repeats (by adCacheKey) dropped, the first kept. Order kept.
std::vector<SourceAdDTO> normalizeSourceAds(const std::vector<SourceAdDTO>& ads);
// "id:<id>" for an id above 0, else title, body, image URL and update time joined by NUL bytes.
std::string adCacheKey(const SourceAdDTO& a);
// "" when nothing is left after normalising, else the JSON array.
std::string encodeSourceAds(const std::vector<SourceAdDTO>& ads);
// The normalised ads of a stored text; blank or unreadable text gives none.
std::vector<SourceAdDTO> decodeSourceAds(std::string_view text);

}  // namespace clientserver
