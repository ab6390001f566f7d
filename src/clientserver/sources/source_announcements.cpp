/*
 * Carries announcements between records, JSON objects and a stored list text, and supplies the
 * time rule that ads use too. Lists are normalised on the way in and on the way out, so callers of
 * the decoder get levels and times in their fixed forms whatever the text held. Repeats are found
 * by announcementCacheKey, which compares text exactly and therefore has to run after the fields
 * are cleaned.
 */
#include "clientserver/sources/source_announcements.hpp"

#include <set>

#include "base/strings.hpp"
#include "base/time.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "jsonx/object_reader.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

boost::json::object SourceAnnouncementDTO::ToJSON() const {
  boost::json::object o;
  if (ID != 0) o["id"] = ID;
  o["enabled"] = Enabled;
  // Written even when empty, unlike the texts below; after normalising it holds one of the three
  // accepted levels.
  o["level"] = Level;
  jsonx::PutIfNotEmpty(o, "title", Title);
  jsonx::PutIfNotEmpty(o, "body", Body);
  jsonx::PutIfNotEmpty(o, "linkLabel", LinkLabel);
  jsonx::PutIfNotEmpty(o, "linkUrl", LinkURL);
  jsonx::PutIfNotEmpty(o, "startsAt", StartsAt);
  jsonx::PutIfNotEmpty(o, "endsAt", EndsAt);
  if (SortOrder != 0) o["sortOrder"] = SortOrder;
  jsonx::PutIfNotEmpty(o, "updatedAt", UpdatedAt);
  return o;
}

// Holds the same names as Read, which must stay in step with it. The function-local statics are
// initialised once, on first use.
const jsonx::Shape& SourceAnnouncementDTO::ReadShape() {
  static const jsonx::Shape* s = jsonx::ScalarShape();
  static const jsonx::Shape shape = jsonx::Shape::Record({
      {"id", s},
      {"enabled", s},
      {"level", s},
      {"title", s},
      {"body", s},
      {"linkLabel", s},
      {"linkUrl", s},
      {"startsAt", s},
      {"endsAt", s},
      {"sortOrder", s},
      {"updatedAt", s},
  });
  return shape;
}

base::Status SourceAnnouncementDTO::Read(const boost::json::value& v, SourceAnnouncementDTO& out) {
  jsonx::ObjectReader rd(v, jsonx::UnknownMembers::Ignore);
  rd.Field("id", out.ID)
      .Field("enabled", out.Enabled)
      .Field("level", out.Level)
      .Field("title", out.Title)
      .Field("body", out.Body)
      .Field("linkLabel", out.LinkLabel)
      .Field("linkUrl", out.LinkURL)
      .Field("startsAt", out.StartsAt)
      .Field("endsAt", out.EndsAt)
      .Field("sortOrder", out.SortOrder)
      .Field("updatedAt", out.UpdatedAt);
  return rd.Finish();
}

// Rebuilds the time from its whole Unix seconds, which removes both zone and fraction:
// "2024-05-01T10:30:00.9+02:00" becomes "2024-05-01T08:30:00Z". Two spellings of one instant thus
// give equal text, which the cache keys rely on when they compare update times.
std::string normalizeAnnouncementTimeString(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  if (t.empty()) return "";
  auto parsed = base::ParseRFC3339(t);
  if (!parsed) return "";
  // Fractions of a second are dropped, not rounded.
  return base::FormatRFC3339Nano(base::Time::FromUnix(parsed->sec));
}

// An id above 0 decides alone, whatever the texts say. Without one, the same title and body at two
// levels are two announcements; links and start or end times are not compared.
std::string announcementCacheKey(const SourceAnnouncementDTO& a) {
  if (a.ID > 0) return "id:" + std::to_string(a.ID);
  std::string key = a.Level;
  key += '\0';
  key += a.Title;
  key += '\0';
  key += a.Body;
  key += '\0';
  key += a.UpdatedAt;
  return key;
}

std::vector<SourceAnnouncementDTO> normalizeSourceAnnouncements(
    const std::vector<SourceAnnouncementDTO>& announcements) {
  std::vector<SourceAnnouncementDTO> kept;
  std::set<std::string, std::less<>> seen;
  for (const SourceAnnouncementDTO& a : announcements) {
    SourceAnnouncementDTO out = a;
    out.Title = base::Trim(a.Title);
    out.Body = base::Trim(a.Body);
    // Comes before the level and time work, so a disabled or textless announcement is skipped
    // early and never marks its key as seen.
    if (!out.Enabled || (out.Title.empty() && out.Body.empty())) continue;
    // Case and outer blanks are removed before the comparison: " Warning " is kept as "warning",
    // while "error" falls back to "info".
    out.Level = base::ToLowerUnicode(base::TrimSpace(a.Level));
    if (out.Level != "info" && out.Level != "success" && out.Level != "warning") {
      out.Level = "info";
    }
    out.LinkLabel = base::Trim(a.LinkLabel);
    out.LinkURL = base::Trim(a.LinkURL);
    out.StartsAt = normalizeAnnouncementTimeString(a.StartsAt);
    out.EndsAt = normalizeAnnouncementTimeString(a.EndsAt);
    out.UpdatedAt = normalizeAnnouncementTimeString(a.UpdatedAt);
    // Uses the cleaned copy, so without an id an unknown level and "info" give the same key when
    // the other key fields agree.
    if (!seen.insert(announcementCacheKey(out)).second) continue;
    kept.push_back(std::move(out));
  }
  return kept;
}

std::string encodeSourceAnnouncements(const std::vector<SourceAnnouncementDTO>& announcements) {
  return encodeRecordList(announcements, normalizeSourceAnnouncements);
}

// One element of the wrong type discards the whole list; a null element merely yields a disabled
// record that the normaliser drops.
std::vector<SourceAnnouncementDTO> decodeSourceAnnouncements(std::string_view text) {
  return decodeRecordList<SourceAnnouncementDTO>(text, normalizeSourceAnnouncements);
}

}  // namespace clientserver
