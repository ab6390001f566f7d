// Announcements a catalogue publishes, their normaliser and their stored JSON text (column
// announcements_json); also the time rule that announcements and ads share.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "jsonx/shaped_parser.hpp"

namespace clientserver {

struct SourceAnnouncementDTO {
  int64_t ID = 0;
  bool Enabled = false;
  std::string Level;
  std::string Title;
  std::string Body;
  std::string LinkLabel;
  std::string LinkURL;
  std::string StartsAt;
  std::string EndsAt;
  int64_t SortOrder = 0;
  std::string UpdatedAt;

  // Keys in field order; every member but "enabled" and "level" left out when empty.
  boost::json::object ToJSON() const;
  // Reads one announcement object strictly by type; members that name no field are ignored.
  static base::Status Read(const boost::json::value& v, SourceAnnouncementDTO& out);
  // What Read reads of an object.
  static const jsonx::Shape& ReadShape();
};

// An RFC 3339 date-time with a zone, in UTC without fractions ("2024-05-01T08:30:00Z"); ""
// for blank or unreadable text.
std::string normalizeAnnouncementTimeString(std::string_view text);

// Enabled announcements with a title or body, texts trimmed, level "info", "success" or
// "warning" (else "info"), times normalised, repeats (by announcementCacheKey) dropped, the
// first kept. Order kept.
std::vector<SourceAnnouncementDTO> normalizeSourceAnnouncements(
    const std::vector<SourceAnnouncementDTO>& announcements);
// "id:<id>" for an id above 0, else level, title, body and update time joined by NUL bytes.
std::string announcementCacheKey(const SourceAnnouncementDTO& a);
// "" when nothing is left after normalising, else the JSON array.
std::string encodeSourceAnnouncements(const std::vector<SourceAnnouncementDTO>& announcements);
// The normalised announcements of a stored text; blank or unreadable text gives none.
std::vector<SourceAnnouncementDTO> decodeSourceAnnouncements(std::string_view text);

}  // namespace clientserver
