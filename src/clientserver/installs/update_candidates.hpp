// Which installed apps can be updated from the user's cached catalogues, and to which version:
// the candidates of a run that looks for every update, the resolution of candidates a caller
// names, and the default mirror of an update.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "catalogmeta/version.hpp"
#include "clientserver/installs/package_manager.hpp"
#include "clientserver/server.hpp"
#include "ent/clientsourceapp/clientsourceapp.hpp"
#include "jsonx/object_reader.hpp"

namespace clientserver {

// One app to update.
struct updateCandidate {
  ent::ClientSourceApp App;      // with its source loaded
  std::string PackageID;         // the catalogue's, trimmed, case kept
  std::string InstalledVersion;  // as the package manager reported it
  catalogmeta::VersionDTO Version;
};

// One update a caller asks for; every key always written.
struct UpdateQueueCandidateDTO {
  int64_t AppID = 0;
  int64_t SourceID = 0;
  std::string PackageID{};
  std::string InstalledVersion{};
  std::string TargetVersion{};

  boost::json::object ToJSON() const;
  static void Read(jsonx::ObjectReader& r, UpdateQueueCandidateDTO& out);
  // AppID and SourceID positive, the three texts not blank.
  bool Complete() const;
};

// The app's cached latest version; none for no app, blank text or text that does not decode.
std::optional<catalogmeta::VersionDTO> cachedLatestVersion(const ent::ClientSourceApp* app);

// The cached version named by the trimmed request that can be downloaded: the latest version
// when its trimmed version equals the request (and only then when it has a download URL),
// else the first such entry of the version list.
std::optional<catalogmeta::VersionDTO> cachedUpdateVersion(const ent::ClientSourceApp* app,
                                                           std::string_view requested);

struct eligibleUpdatesResult {
  std::vector<updateCandidate> candidates;
  int64_t passwordRequired = 0;
};

// The apps (in the given order) whose cached latest version is newer than the installed version
// of their package and can be downloaded, apart from switched-off packages (normal forms in
// `disabled`). Install-protected apps are counted, not returned. Of the apps of one package,
// only the one with the highest version is returned (the first of them on a tie), so that two
// sources carrying one package never install an older version after a newer one.
eligibleUpdatesResult eligibleUpdates(const std::vector<InstalledApplicationDTO>& installed,
                                      const std::vector<ent::ClientSourceApp>& apps,
                                      const std::unordered_set<std::string>& disabled);

// The requested updates that hold: the app is the user's and matches the entry's source and
// package, is not install-protected, its package is installed at the entry's installed version,
// the target is newer and downloadable from the cache. Of the entries of one package only the
// one with the highest target is kept (the first of equal ones), at its own position. Entries
// that do not hold are dropped. One query for the user's cached apps.
base::Result<std::vector<updateCandidate>> resolveRequestedUpdateCandidates(
    Server& s, const base::Context& ctx, std::string_view user,
    const std::vector<InstalledApplicationDTO>& installed,
    const std::vector<UpdateQueueCandidateDTO>& requested);

// The source's default mirror for the version's URL (the upstream URL, else the download URL):
// the raw default for a raw-content URL, the download default for a download URL, else "".
std::string defaultUpdateMirrorID(const ent::ClientSource& source,
                                  const catalogmeta::VersionDTO& version);

}  // namespace clientserver
