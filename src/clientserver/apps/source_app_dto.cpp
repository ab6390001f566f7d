/*
 * Converts a cached app row into the record the API answers with, and that record into JSON. The
 * row keeps versions, screenshots and translations as JSON text, which is decoded here, while
 * plain columns are copied. Unreadable version text fails the conversion; unreadable screenshots
 * merely leave the list empty. When writing, the given storage is handed to the nested versions
 * and screenshots.
 */
#include "clientserver/apps/source_app_dto.hpp"

#include "base/try.hpp"
#include "ent/clientsource/clientsource.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

namespace {

void PutMap(boost::json::object& o, std::string_view key, const catalogmeta::LocalizedText& m) {
  // An empty map leaves the key out. The value is made in the object's own storage, so it can be
  // moved in without a deep copy.
  if (!m.empty()) o[key] = catalogmeta::LocalizedTextJSON(m, o.storage());
}

}  // namespace

boost::json::object SourceAppDTO::ToJSON(boost::json::storage_ptr sp) const {
  auto versions = [&sp](const std::vector<catalogmeta::VersionDTO>& list) {
    return jsonx::ArrayOf(
        list, [&sp](const catalogmeta::VersionDTO& v) { return v.ToJSON(sp); }, sp);
  };
  boost::json::object o(sp);
  o["id"] = ID;
  o["sourceId"] = SourceID;
  o["sourceName"] = SourceName;
  o["externalId"] = ExternalID;
  o["packageId"] = PackageID;
  o["name"] = Name;
  PutMap(o, "nameI18n", NameI18n);
  o["slug"] = Slug;
  o["summary"] = Summary;
  PutMap(o, "summaryI18n", SummaryI18n);
  PutMap(o, "descriptionI18n", DescriptionI18n);
  jsonx::PutIfNotEmpty(o, "author", Author);
  jsonx::PutIfNotEmpty(o, "homepage", Homepage);
  jsonx::PutIfNotEmpty(o, "license", License);
  jsonx::PutIfNotEmpty(o, "minOSVersion", MinOSVersion);
  jsonx::PutIfSet(o, "categoryId", CategoryID);
  jsonx::PutIfNotEmpty(o, "category", Category);
  PutMap(o, "categoryI18n", CategoryI18n);
  jsonx::PutIfNotEmpty(o, "iconUrl", IconURL);
  // Both flags are written even when false, unlike the optional keys around them.
  o["installProtected"] = InstallProtected;
  o["commentsEnabled"] = CommentsEnabled;
  // A count of 0 is left out, so a client has to take a missing key as 0.
  if (OutdatedMarks != 0) o["outdatedMarks"] = OutdatedMarks;
  if (!Screenshots.empty()) {
    o["screenshots"] = jsonx::ArrayOf(
        Screenshots, [&sp](const catalogmeta::Screenshot& s) { return s.ToJSON(sp); }, sp);
  }
  if (LatestVersion) o["latestVersion"] = LatestVersion->ToJSON(sp);
  if (!Versions.empty()) o["versions"] = versions(Versions);
  o["updatedAt"] = base::FormatRFC3339Nano(UpdatedAt);
  return o;
}

base::Result<SourceAppDTO> sourceAppDTO(const ent::ClientSourceApp& row) {
  SourceAppDTO dto;
  // Empty text means no version is stored and must not reach the parser, which expects a JSON
  // value. The text "null" is different: it decodes to an empty version, so "latestVersion" is
  // then written with empty strings and size 0.
  if (!row.LatestVersionJSON.empty()) {
    dto.LatestVersion = TRY(catalogmeta::DecodeVersionDTO(row.LatestVersionJSON));
  }
  if (!row.VersionsJSON.empty())
    dto.Versions = TRY(catalogmeta::DecodeVersionDTOs(row.VersionsJSON));
  dto.Screenshots = catalogmeta::DecodeScreenshots(row.ScreenshotsJSON);
  // The name stays empty when the row was loaded without its source. The list query selects only
  // the source's name, so using another of its fields here requires widening that query first.
  if (auto source = row.Edges.SourceOrErr(); source && *source) dto.SourceName = (*source)->Name;
  dto.NameI18n = catalogmeta::DecodeLocalizedText(row.NameI18nJSON);
  dto.SummaryI18n = catalogmeta::DecodeLocalizedText(row.SummaryI18nJSON);
  dto.DescriptionI18n = catalogmeta::DecodeLocalizedText(row.DescriptionI18nJSON);
  dto.CategoryI18n = catalogmeta::DecodeLocalizedText(row.CategoryI18nJSON);
  dto.ID = row.ID;
  dto.SourceID = row.SourceID;
  dto.ExternalID = row.ExternalID;
  dto.PackageID = row.PackageID;
  dto.Name = row.Name;
  dto.Slug = row.Slug;
  dto.Summary = row.Summary;
  dto.Author = row.Author;
  dto.Homepage = row.Homepage;
  dto.License = row.License;
  dto.MinOSVersion = row.MinOsVersion;
  dto.CategoryID = row.CategoryID;
  dto.Category = row.Category;
  dto.IconURL = row.IconURL;
  dto.InstallProtected = row.InstallProtected;
  dto.CommentsEnabled = row.CommentsEnabled;
  dto.OutdatedMarks = row.OutdatedMarks;
  dto.UpdatedAt = row.UpdatedAt;
  return dto;
}

}  // namespace clientserver
