// The API form of a source (also used by the catalogue sync's answers) and the check of a
// default mirror against the mirror list a source offers.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "clientserver/sources/source_ads.hpp"
#include "clientserver/sources/source_announcements.hpp"
#include "clientserver/sources/source_categories.hpp"
#include "clientserver/sources/source_client_policy.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "ent/clientsource/clientsource.hpp"
#include "mirror/mirror.hpp"

namespace clientserver {

// Whether a default mirror id is acceptable for the source: a blank id always is; otherwise
// the source's mirror list must hold an entry with exactly this id (trimmed) and this kind.
bool sourceHasMirrorKind(const ent::ClientSource& source, std::string_view id,
                         std::string_view kind);

struct SourceDTO {
  int64_t ID = 0;
  std::string Name;
  std::string URL;
  // The stored password never leaves the service: answers carry "password": "" and this flag.
  bool HasPassword = false;
  std::string DefaultDownloadMirrorID;
  std::string DefaultRawMirrorID;
  std::vector<std::string> GroupCodes;
  std::vector<SourceGroupDTO> Groups;
  std::vector<SourceCategoryDTO> Categories;
  std::vector<SourceAnnouncementDTO> Announcements;
  std::vector<SourceAdDTO> Ads;
  SourceClientPolicyDTO ClientPolicy;
  std::vector<std::string> LastInvalidGroupCodes;
  std::vector<mirror::Entry> GitHubMirrors;
  bool ChatAvailable = false;
  bool ChatEnabled = true;
  std::string AdsPreference = "unset";
  std::optional<base::Time> LastSync;
  std::string LastError;
  std::string LastErrorCode;
  int64_t LastAppCount = 0;
  int64_t LastInstallableCount = 0;

  // Keys in field order ("password" then "hasPassword" after "url"); the lists of codes,
  // groups, categories, announcements, ads and refused codes, and the last sync, error and
  // error code are left out when empty; "githubMirrors" is always a list.
  boost::json::object ToJSON() const;
};

// The API form of a stored source (reads nothing else; cannot fail).
SourceDTO sourceDTO(const ent::ClientSource& s);

}  // namespace clientserver
