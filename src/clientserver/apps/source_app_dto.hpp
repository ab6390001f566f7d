// SourceAppDTO: the API record of one cached catalogue app, made from its cached row. The list,
// the detail, installs and the update queue all read an app through it.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/time.hpp"
#include "catalogmeta/localized_text.hpp"
#include "catalogmeta/screenshot.hpp"
#include "catalogmeta/version.hpp"
#include "ent/clientsourceapp/clientsourceapp.hpp"

namespace clientserver {

struct SourceAppDTO {
  int64_t ID = 0;
  int64_t SourceID = 0;
  std::string SourceName;  // the loaded source's name, "" when it was not loaded
  std::string ExternalID;
  std::string PackageID;
  std::string Name;
  catalogmeta::LocalizedText NameI18n;
  std::string Slug;
  std::string Summary;
  catalogmeta::LocalizedText SummaryI18n;
  catalogmeta::LocalizedText DescriptionI18n;
  std::string Author;
  std::string Homepage;
  std::string License;
  std::string MinOSVersion;
  std::optional<int64_t> CategoryID;
  std::string Category;
  catalogmeta::LocalizedText CategoryI18n;
  std::string IconURL;  // a local image URL or a remote URL
  bool InstallProtected = false;
  bool CommentsEnabled = false;
  int64_t OutdatedMarks = 0;
  std::vector<catalogmeta::Screenshot> Screenshots;
  std::optional<catalogmeta::VersionDTO> LatestVersion;
  std::vector<catalogmeta::VersionDTO> Versions;
  base::Time UpdatedAt;

  // Members in field order. Always written: "id", "sourceId", "sourceName", "externalId",
  // "packageId", "name", "slug", "summary", "installProtected", "commentsEnabled", "updatedAt";
  // every other member is left out when empty (maps without entries, texts empty, no category
  // id, 0 outdated marks, no screenshots, no latest version, no versions).
  boost::json::object ToJSON(boost::json::storage_ptr sp = {}) const;
};

// The record of a cached row. Fails only when the stored latest version or version list is not
// valid JSON of its shape (the JSON reader's error); broken screenshots or localized texts read
// as none. A stored list of JSON null gives no versions.
base::Result<SourceAppDTO> sourceAppDTO(const ent::ClientSourceApp& row);

}  // namespace clientserver
