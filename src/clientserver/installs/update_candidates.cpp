/*
 * Decides which installed packages get an update and to which cached version. Both entry points
 * index the installed packages by normalized id, drop the apps that fail a check, and offer the
 * rest to highestPerPackage, which leaves one candidate per package. eligibleUpdates works on apps
 * its caller has loaded, while resolveRequestedUpdateCandidates loads the user's apps itself and
 * checks each requested entry against them. Versions come from the JSON texts cached on the app,
 * so nothing here fetches a catalogue.
 */
#include "clientserver/installs/update_candidates.hpp"

#include <unordered_map>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/installs/update_policy.hpp"
#include "clientserver/installs/version_order.hpp"
#include "ent/client.hpp"
#include "jsonx/object_reader.hpp"
#include "mirror/mirror.hpp"

namespace clientserver {

namespace sourceapp = ent::clientsourceapp;

namespace {

bool blank(std::string_view s) {
  return base::TrimSpace(s).empty();
}

// Installed packages by normal form; a later entry replaces an earlier one.
std::unordered_map<std::string, const InstalledApplicationDTO*> indexInstalled(
    const std::vector<InstalledApplicationDTO>& installed, bool with_version_only) {
  // The values point into `installed`, so that vector must outlive the index and must not grow
  // while it is in use.
  std::unordered_map<std::string, const InstalledApplicationDTO*> index;
  index.reserve(installed.size());
  for (const InstalledApplicationDTO& app : installed) {
    std::string id = normalizePolicyPackageID(app.AppID);
    // Skipped before the assignment below, so an entry without a version cannot replace an earlier
    // usable one of the same package.
    if (with_version_only && (id.empty() || blank(app.Version))) continue;
    index[std::move(id)] = &app;
  }
  return index;
}

// Of the candidates offered for one package, keeps the one with the highest version (the first
// of equal ones), each kept one at the position where it was offered: two sources, or two
// requested entries, naming one package never install an older version after a newer one.
class highestPerPackage {
 public:
  explicit highestPerPackage(size_t expected) { all_.reserve(expected); }

  void offer(const std::string& package, updateCandidate c) {
    // The stored position is the one the candidate gets when pushed below. Offering A 1.2, B 2.0,
    // A 1.3 moves A from position 0 to 2 and marks 0 as superseded, so take returns B 2.0, then A
    // 1.3.
    auto [it, fresh] = best_.try_emplace(package, all_.size());
    if (!fresh) {
      if (compareUpdateVersions(c.Version.Version, all_[it->second].Version.Version) <= 0) return;
      superseded_[it->second] = true;
      it->second = all_.size();
    }
    all_.push_back(std::move(c));
    // Must grow together with all_, since both are indexed by the same position.
    superseded_.push_back(false);
  }

  std::vector<updateCandidate> take() {
    // Equal sizes mean that no candidate was superseded, so the whole list can be moved out.
    // Either way the candidates are moved, so call take once, after the last offer.
    if (all_.size() == best_.size()) return std::move(all_);
    std::vector<updateCandidate> kept;
    kept.reserve(best_.size());
    for (size_t i = 0; i < all_.size(); ++i) {
      if (!superseded_[i]) kept.push_back(std::move(all_[i]));
    }
    return kept;
  }

 private:
  std::vector<updateCandidate> all_;
  std::vector<bool> superseded_;
  std::unordered_map<std::string, size_t> best_;  // package -> position in all_
};

}  // namespace

boost::json::object UpdateQueueCandidateDTO::ToJSON() const {
  return boost::json::object{{"appId", AppID},
                             {"sourceId", SourceID},
                             {"packageId", PackageID},
                             {"installedVersion", InstalledVersion},
                             {"targetVersion", TargetVersion}};
}

void UpdateQueueCandidateDTO::Read(jsonx::ObjectReader& r, UpdateQueueCandidateDTO& out) {
  // Reads into a reader the caller owns and does not finish it; the caller gets any error from its
  // own Finish.
  r.Field("appId", out.AppID)
      .Field("sourceId", out.SourceID)
      .Field("packageId", out.PackageID)
      .Field("installedVersion", out.InstalledVersion)
      .Field("targetVersion", out.TargetVersion);
}

bool UpdateQueueCandidateDTO::Complete() const {
  return AppID > 0 && SourceID > 0 && !normalizePolicyPackageID(PackageID).empty() &&
         !blank(InstalledVersion) && !blank(TargetVersion);
}

std::optional<catalogmeta::VersionDTO> cachedLatestVersion(const ent::ClientSourceApp* app) {
  if (!app || blank(app->LatestVersionJSON)) return std::nullopt;
  auto v = catalogmeta::DecodeVersionDTO(app->LatestVersionJSON);
  // A cached text that does not decode counts as no version, so one bad row drops its app instead
  // of failing the run.
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::optional<catalogmeta::VersionDTO> cachedUpdateVersion(const ent::ClientSourceApp* app,
                                                           std::string_view requested) {
  requested = base::TrimSpace(requested);
  if (requested.empty() || !app) return std::nullopt;
  // Versions are matched as trimmed text, not by version order: a request for "1.0" does not find
  // "1.0.0".
  if (auto latest = cachedLatestVersion(app);
      latest && base::TrimSpace(latest->Version) == requested) {
    if (blank(latest->DownloadURL)) return std::nullopt;
    return latest;
  }
  if (blank(app->VersionsJSON)) return std::nullopt;
  auto versions = catalogmeta::DecodeVersionDTOs(app->VersionsJSON);
  if (!versions) return std::nullopt;
  for (catalogmeta::VersionDTO& v : *versions) {
    // An entry without a download URL is passed over, so a later entry of the same version can
    // still match.
    if (base::TrimSpace(v.Version) == requested && !blank(v.DownloadURL)) return std::move(v);
  }
  return std::nullopt;
}

eligibleUpdatesResult eligibleUpdates(const std::vector<InstalledApplicationDTO>& installed,
                                      const std::vector<ent::ClientSourceApp>& apps,
                                      const std::unordered_set<std::string>& disabled) {
  auto index = indexInstalled(installed, true);
  eligibleUpdatesResult out;
  highestPerPackage chosen(apps.size());
  for (const ent::ClientSourceApp& app : apps) {
    // Two forms are kept: " Com.App " gives "Com.App" for the candidate and "com.app" for the
    // lookups.
    std::string package_id = base::Trim(app.PackageID);
    std::string id = normalizePolicyPackageID(package_id);
    if (disabled.contains(id)) continue;
    auto found = index.find(id);
    // A blank package id ends here as well, because the index holds no blank ids.
    if (found == index.end()) continue;
    auto latest = cachedLatestVersion(&app);
    if (!latest || blank(latest->Version) || blank(latest->DownloadURL)) continue;
    const InstalledApplicationDTO& inst = *found->second;
    if (compareUpdateVersions(inst.Version, latest->Version) >= 0) continue;
    // Checked after all the other conditions, so the count covers only apps with a newer,
    // downloadable version. It counts apps, not packages: one protected package in two sources
    // counts twice.
    if (app.InstallProtected) {
      ++out.passwordRequired;
      continue;
    }
    chosen.offer(id, updateCandidate{app, std::move(package_id), inst.Version, std::move(*latest)});
  }
  out.candidates = chosen.take();
  return out;
}

base::Result<std::vector<updateCandidate>> resolveRequestedUpdateCandidates(
    Server& s, const base::Context& ctx, std::string_view user,
    const std::vector<InstalledApplicationDTO>& installed,
    const std::vector<UpdateQueueCandidateDTO>& requested) {
  // The user filter makes the lookup by id below an ownership check: another user's app id is
  // simply not found. The source is loaded because the candidate carries the app on to the choice
  // of mirror.
  std::vector<ent::ClientSourceApp> apps =
      TRY(s.db->ClientSourceApp()
              .Query()
              .Where(sourceapp::HasSourceWith(ent::clientsource::UserIDEQ(std::string(user))))
              .WithSource()
              .All(ctx));
  std::unordered_map<int64_t, const ent::ClientSourceApp*> by_id;
  by_id.reserve(apps.size());
  // These pointers stay valid because `apps` is not changed afterwards; a candidate takes a copy
  // of the app.
  for (const ent::ClientSourceApp& a : apps) by_id[a.ID] = &a;
  auto index = indexInstalled(installed, false);
  highestPerPackage chosen(requested.size());
  for (const UpdateQueueCandidateDTO& want : requested) {
    if (!want.Complete()) continue;
    std::string id = normalizePolicyPackageID(want.PackageID);
    auto app_it = by_id.find(want.AppID);
    if (app_it == by_id.end()) continue;
    const ent::ClientSourceApp& app = *app_it->second;
    if (app.SourceID != want.SourceID || normalizePolicyPackageID(app.PackageID) != id) continue;
    if (app.InstallProtected) continue;
    auto inst = index.find(id);
    if (inst == index.end()) continue;
    const std::string& installed_version = inst->second->Version;
    // Compares text, not order, to drop requests based on an outdated view: an entry saying 1.0 is
    // dropped once 1.1 is installed, even when its target is 2.0.
    if (base::TrimSpace(installed_version) != base::TrimSpace(want.InstalledVersion)) continue;
    if (compareUpdateVersions(installed_version, want.TargetVersion) >= 0) continue;
    // The caller only names the version; its download URL and hash come from the cache.
    auto version = cachedUpdateVersion(&app, want.TargetVersion);
    if (!version) continue;
    chosen.offer(id, updateCandidate{app, base::Trim(app.PackageID), installed_version,
                                     std::move(*version)});
  }
  return chosen.take();
}

std::string defaultUpdateMirrorID(const ent::ClientSource& source,
                                  const catalogmeta::VersionDTO& version) {
  // updateMirrorID in the update queue picks its URL by the same steps to apply an override.
  // Change both together, or the default and the override may be chosen for different kinds of
  // URL.
  std::string url = base::Trim(version.UpstreamDownloadURL);
  if (url.empty()) url = base::Trim(version.DownloadURL);
  std::string kind = mirror::KindForURL(url);
  if (kind == mirror::kKindRaw) return source.DefaultRawMirrorID;
  if (kind == mirror::kKindDownload) return source.DefaultDownloadMirrorID;
  return "";
}

}  // namespace clientserver
