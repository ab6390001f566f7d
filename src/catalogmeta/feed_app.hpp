// feedApp: one app of a catalogue document as the source server publishes it. The cache
// replacement turns it into a cached row; the icon step settles its icon URL and origin in place.
#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "catalogmeta/localized_text.hpp"
#include "catalogmeta/screenshot.hpp"
#include "catalogmeta/version.hpp"
#include "jsonx/shaped_parser.hpp"

namespace catalogmeta {

struct feedApp {
  int64_t ID = 0;                       // "id": the app's id on the source server
  std::string PackageID;                // "packageId", required
  std::string Name;                     // "name", required
  LocalizedText NameI18n;               // "nameI18n"
  std::string Slug;                     // "slug", required
  std::string Summary;                  // "summary"
  LocalizedText SummaryI18n;            // "summaryI18n"
  std::string UpdatedAt;                // "updatedAt", RFC 3339 text
  LocalizedText DescriptionI18n;        // "descriptionI18n"
  std::string Author;                   // "author"
  std::string Homepage;                 // "homepage"
  std::string License;                  // "license"
  std::string MinOSVersion;             // "minOSVersion"
  std::optional<int64_t> CategoryID;    // "categoryId"; absent or null: none
  std::string Category;                 // "category"
  LocalizedText CategoryI18n;           // "categoryI18n"
  std::string IconURL;                  // "iconUrl": a URL or a data URL
  std::string IconOriginURL;            // no JSON key: set by the icon step
  bool InstallProtected = false;        // "installProtected"
  std::optional<bool> CommentsEnabled;  // "commentsEnabled"; absent and null tell apart from false
  int64_t OutdatedMarks = 0;            // "outdatedMarks"
  std::vector<Screenshot> Screenshots;  // "screenshots"
  std::optional<VersionDTO> LatestVersion;  // "latestVersion"
  std::vector<VersionDTO> Versions;         // "versions"
};

// Reads one app object strictly by type: keys it does not know are ignored, null counts as
// absent, a value of the wrong type (nested ones included) fails.
base::Status ReadFeedApp(const boost::json::value& v, feedApp& out);
// What ReadFeedApp reads of an app object: every member it does not read may be skipped unbuilt.
const jsonx::Shape& FeedAppShape();
// Reads the "apps" array of a catalogue document (a null item gives an empty app); anything but
// an array fails.
base::Status ReadFeedApps(const boost::json::value& v, std::vector<feedApp>& out);

}  // namespace catalogmeta
