// VersionDTO: one version of a catalogue app. The same shape is read from the catalogue
// document, stored in the cache as JSON text and answered by the API; installs and updates take
// the download URL, the upstream URL and the digest from it.
#pragma once

#include <boost/json/fwd.hpp>
#include <boost/json/storage_ptr.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "jsonx/shaped_parser.hpp"

namespace catalogmeta {

struct VersionDTO {
  std::string Version;              // "version"
  std::string Changelog;            // "changelog", left out when empty
  std::string DownloadURL;          // "downloadUrl"
  std::string UpstreamDownloadURL;  // "upstreamDownloadUrl", left out when empty
  std::string SourceType;           // "sourceType", left out when empty
  std::string SHA256;               // "sha256"
  int64_t Size = 0;                 // "size"
  std::string PublishedAt;          // "publishedAt", left out when empty
  std::string CreatedAt;            // "createdAt", left out when empty

  // Keys in field order with the omissions above.
  boost::json::object ToJSON(boost::json::storage_ptr sp = {}) const;
};

// Reads one version object strictly by type (unknown keys ignored, null as absent).
base::Status ReadVersionDTO(const boost::json::value& v, VersionDTO& out);
// What ReadVersionDTO reads of a version object.
const jsonx::Shape& VersionDTOShape();
// Reads an array of versions (null: none; a null item: an empty version).
base::Status ReadVersionDTOs(const boost::json::value& v, std::vector<VersionDTO>& out);

// The stored text of one version / of a list (compact, "<", ">" and "&" escaped).
std::string EncodeVersionDTO(const VersionDTO& v);
std::string EncodeVersionDTOs(const std::vector<VersionDTO>& versions);
// Decodes a stored text exactly as given (not trimmed): one JSON value, of the right types.
// JSON null gives an empty version / an empty list.
base::Result<VersionDTO> DecodeVersionDTO(std::string_view text);
base::Result<std::vector<VersionDTO>> DecodeVersionDTOs(std::string_view text);

}  // namespace catalogmeta
