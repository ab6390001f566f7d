/*
 * Reads, cleans and stores the screenshots of an app. Stored text goes through ParseValue,
 * ReadScreenshots and CleanScreenshots on the way in, and through CleanScreenshots and ToJSON on
 * the way out, so both directions apply the same cleaning. ReadScreenshots keeps values as
 * received and reports errors, which DecodeScreenshots turns into an empty list. ReadScreenshot
 * and ScreenshotShape name the same keys and have to change together.
 */
#include "catalogmeta/screenshot.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/object_reader.hpp"
#include "jsonx/request_body.hpp"
#include "jsonx/scratch_arena.hpp"
#include "jsonx/writer.hpp"

namespace catalogmeta {
namespace {

base::Status ReadTime(const boost::json::value& v, base::Time& out) {
  // Null leaves out untouched, so the field keeps the value it had before the read.
  if (v.is_null()) return base::Ok();
  if (!v.is_string()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "cannot read " + std::string(jsonx::KindName(v)) + " as time");
  }
  const auto& s = v.get_string();
  auto t = base::ParseRFC3339(std::string_view(s.data(), s.size()));
  if (!t) {
    return base::Fail(
        base::ErrorKind::InvalidArgument,
        "cannot parse " + base::Quote(std::string_view(s.data(), s.size())) + " as RFC 3339 time");
  }
  out = std::move(*t);
  return base::Ok();
}

}  // namespace

boost::json::object Screenshot::ToJSON(boost::json::storage_ptr sp) const {
  boost::json::object o(std::move(sp));
  // Zero numbers are left out, while the image URL, device type and creation time are written
  // whatever they hold.
  if (ID != 0) o["id"] = ID;
  if (AppID != 0) o["appId"] = AppID;
  o["imageUrl"] = ImageURL;
  jsonx::PutIfNotEmpty(o, "caption", Caption);
  o["deviceType"] = DeviceType;
  if (SortOrder != 0) o["sortOrder"] = SortOrder;
  o["createdAt"] = base::FormatRFC3339Nano(CreatedAt);
  return o;
}

std::string CleanDeviceType(std::string_view device_type) {
  // Letter case and outer white space do not count, so " mobile " gives "MOBILE"; any other text,
  // the empty one included, gives "DESKTOP".
  return base::ToUpperUnicode(base::TrimSpace(device_type)) == "MOBILE" ? "MOBILE" : "DESKTOP";
}

std::vector<Screenshot> CleanScreenshots(const std::vector<Screenshot>& screenshots) {
  std::vector<Screenshot> out;
  out.reserve(screenshots.size());
  for (const Screenshot& s : screenshots) {
    std::string url = base::Trim(s.ImageURL);
    // An entry without an image URL is dropped; the rest keep their order, ids and creation time,
    // and duplicates stay.
    if (url.empty()) continue;
    Screenshot c = s;
    c.ImageURL = std::move(url);
    c.Caption = base::Trim(s.Caption);
    c.DeviceType = CleanDeviceType(s.DeviceType);
    out.push_back(std::move(c));
  }
  return out;
}

std::string EncodeScreenshots(const std::vector<Screenshot>& screenshots) {
  std::vector<Screenshot> kept = CleanScreenshots(screenshots);
  // An empty list is stored as empty text, not as "[]"; DecodeScreenshots reads both as an empty
  // list.
  if (kept.empty()) return "";
  return jsonx::Encode(jsonx::ArrayOf(kept, [](const Screenshot& s) { return s.ToJSON(); }));
}

std::vector<Screenshot> DecodeScreenshots(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  if (t.empty()) return {};
  jsonx::ScratchArena arena;
  auto v = jsonx::ParseValue(t, arena.storage());
  if (!v || !v->is_array()) return {};
  std::vector<Screenshot> read;
  // One unreadable item empties the whole list, since ReadScreenshots stops at the first failure
  // and what it read so far is discarded.
  if (!ReadScreenshots(*v, read)) return {};
  return CleanScreenshots(read);
}

base::Status ReadScreenshot(const boost::json::value& v, Screenshot& out) {
  jsonx::ObjectReader rd(v, jsonx::UnknownMembers::Ignore);
  rd.Field("id", out.ID)
      .Field("appId", out.AppID)
      .Field("imageUrl", out.ImageURL)
      .Field("caption", out.Caption)
      .Field("deviceType", out.DeviceType)
      .Field("sortOrder", out.SortOrder)
      .Custom("createdAt",
              [&out](const boost::json::value& t) { return ReadTime(t, out.CreatedAt); });
  return rd.Finish();
}

const jsonx::Shape& ScreenshotShape() {
  static const jsonx::Shape* s = jsonx::ScalarShape();
  static const jsonx::Shape shape = jsonx::Shape::Record({
      {"id", s},
      {"appId", s},
      {"imageUrl", s},
      {"caption", s},
      {"deviceType", s},
      {"sortOrder", s},
      {"createdAt", s},
  });
  return shape;
}

base::Status ReadScreenshots(const boost::json::value& v, std::vector<Screenshot>& out) {
  if (v.is_null()) {
    out.clear();
    return base::Ok();
  }
  if (!v.is_array()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "cannot read " + std::string(jsonx::KindName(v)) + " as screenshots");
  }
  std::vector<Screenshot> items;
  items.reserve(v.get_array().size());
  for (const auto& e : v.get_array()) {
    Screenshot s;
    TRY(ReadScreenshot(e, s));
    items.push_back(std::move(s));
  }
  // Reached only when every item was read; a failure above leaves the caller's list unchanged.
  out = std::move(items);
  return base::Ok();
}

}  // namespace catalogmeta
