/*
 * Turns ads into JSON objects and back, and keeps whole lists of them as one stored text. Encoding
 * and decoding both pass through normalizeSourceAds, so a list is cleaned before it is written and
 * again after it is read. Within that pass each ad is trimmed, tested, given its normal times and
 * then compared by adCacheKey, an order that matters because the key is built from cleaned values.
 */
#include "clientserver/sources/source_ads.hpp"

#include <set>

#include "base/strings.hpp"
#include "clientserver/sources/source_announcements.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "clientserver/sources/source_input.hpp"
#include "jsonx/object_reader.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

boost::json::object SourceAdDTO::ToJSON() const {
  boost::json::object o;
  // Zero alone stands for "no id" here; a negative id is still written, although adCacheKey treats
  // it as none.
  if (ID != 0) o["id"] = ID;
  o["enabled"] = Enabled;
  jsonx::PutIfNotEmpty(o, "title", Title);
  jsonx::PutIfNotEmpty(o, "body", Body);
  jsonx::PutIfNotEmpty(o, "imageUrl", ImageURL);
  jsonx::PutIfNotEmpty(o, "linkLabel", LinkLabel);
  jsonx::PutIfNotEmpty(o, "linkUrl", LinkURL);
  jsonx::PutIfNotEmpty(o, "startsAt", StartsAt);
  jsonx::PutIfNotEmpty(o, "endsAt", EndsAt);
  if (SortOrder != 0) o["sortOrder"] = SortOrder;
  jsonx::PutIfNotEmpty(o, "updatedAt", UpdatedAt);
  return o;
}

// Built on the first call and shared afterwards, so the returned reference stays valid. The names
// mirror those in Read; a new field belongs in both.
const jsonx::Shape& SourceAdDTO::ReadShape() {
  static const jsonx::Shape* s = jsonx::ScalarShape();
  static const jsonx::Shape shape = jsonx::Shape::Record({
      {"id", s},
      {"enabled", s},
      {"title", s},
      {"body", s},
      {"imageUrl", s},
      {"linkLabel", s},
      {"linkUrl", s},
      {"startsAt", s},
      {"endsAt", s},
      {"sortOrder", s},
      {"updatedAt", s},
  });
  return shape;
}

base::Status SourceAdDTO::Read(const boost::json::value& v, SourceAdDTO& out) {
  jsonx::ObjectReader rd(v, jsonx::UnknownMembers::Ignore);
  rd.Field("id", out.ID)
      .Field("enabled", out.Enabled)
      .Field("title", out.Title)
      .Field("body", out.Body)
      .Field("imageUrl", out.ImageURL)
      .Field("linkLabel", out.LinkLabel)
      .Field("linkUrl", out.LinkURL)
      .Field("startsAt", out.StartsAt)
      .Field("endsAt", out.EndsAt)
      .Field("sortOrder", out.SortOrder)
      .Field("updatedAt", out.UpdatedAt);
  return rd.Finish();
}

// The NUL bytes keep field borders apart: title "ab" with body "c" differs from "a" with "bc".
// Links and start or end times take no part, so ads without an id that differ just there count as
// repeats.
std::string adCacheKey(const SourceAdDTO& a) {
  if (a.ID > 0) return "id:" + std::to_string(a.ID);
  std::string key = a.Title;
  key += '\0';
  key += a.Body;
  key += '\0';
  key += a.ImageURL;
  key += '\0';
  key += a.UpdatedAt;
  return key;
}

std::vector<SourceAdDTO> normalizeSourceAds(const std::vector<SourceAdDTO>& ads) {
  std::vector<SourceAdDTO> kept;
  std::set<std::string, std::less<>> seen;
  for (const SourceAdDTO& a : ads) {
    SourceAdDTO out = a;
    out.Title = base::Trim(a.Title);
    out.Body = base::Trim(a.Body);
    out.ImageURL = cleanHTTPURL(a.ImageURL);
    // Tested after cleaning, so a title of blanks counts as empty. A link by itself does not keep
    // an ad.
    if (!out.Enabled || (out.Title.empty() && out.Body.empty() && out.ImageURL.empty())) continue;
    out.LinkLabel = base::Trim(a.LinkLabel);
    out.LinkURL = cleanHTTPURL(a.LinkURL);
    out.StartsAt = normalizeAnnouncementTimeString(a.StartsAt);
    out.EndsAt = normalizeAnnouncementTimeString(a.EndsAt);
    out.UpdatedAt = normalizeAnnouncementTimeString(a.UpdatedAt);
    // Skipped ads never reach this insert and so claim no key: a disabled ad with id 7 followed by
    // an enabled one with id 7 keeps the second.
    if (!seen.insert(adCacheKey(out)).second) continue;
    kept.push_back(std::move(out));
  }
  return kept;
}

std::string encodeSourceAds(const std::vector<SourceAdDTO>& ads) {
  return encodeRecordList(ads, normalizeSourceAds);
}

// A null element becomes a default record, which is disabled and therefore dropped, while an
// element that Read refuses empties the whole result.
std::vector<SourceAdDTO> decodeSourceAds(std::string_view text) {
  return decodeRecordList<SourceAdDTO>(text, normalizeSourceAds);
}

}  // namespace clientserver
