#include "clientserver/installs/install_api.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/apps/source_app_dto.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/installs/install_coordinator.hpp"
#include "clientserver/installs/install_tasks.hpp"
#include "clientserver/installs/platform_outcome.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "ent/client.hpp"
#include "mirror/mirror.hpp"
#include "urlcode/origin.hpp"

namespace clientserver {

namespace sourceapp = ent::clientsourceapp;

namespace {

inline constexpr std::string_view kVersionNotAvailable =
    "requested version is not available from this source";
inline constexpr std::string_view kNoInstallableVersion = "App has no installable version";

bool isSHA256Hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool isHTTPURL(std::string_view url) {
  std::string lower = base::ToLowerASCII(url);
  return lower.starts_with("http://") || lower.starts_with("https://");
}

// An http or https URL that names a host, read from the text as it is: the scheme in any letter
// case, "//", then a host after any user information and before any port. Nothing else of the
// URL is judged; the platform gets it as it is.
bool isHTTPURLWithHost(std::string_view url) {
  if (!isHTTPURL(url)) return false;
  std::string_view authority = url.substr(url.find("//") + 2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    return close != std::string_view::npos && close > 1;
  }
  return !authority.substr(0, authority.find(':')).empty();
}

// The user's cached app with its source; 404 when no source of the user holds it.
apiResult<ent::ClientSourceApp> loadUserSourceApp(Server& s, const base::Context& ctx,
                                                  std::string_view user, int64_t id) {
  auto app = s.db->ClientSourceApp()
                 .Query()
                 .Where(sourceapp::IDEQ(id),
                        sourceapp::HasSourceWith(ent::clientsource::UserIDEQ(std::string(user))))
                 .WithSource()
                 .Only(ctx);
  if (app) return std::move(*app);
  if (ent::IsNotFound(app.error())) return apiFail(404, "APP_NOT_FOUND", "App not found");
  return apiFail(500, "APP_LOAD_FAILED", "Could not load app");
}

}  // namespace

base::Result<std::optional<catalogmeta::VersionDTO>> selectInstallVersion(
    std::string_view requested, const SourceAppDTO& app) {
  if (base::TrimSpace(requested).empty()) return app.LatestVersion;
  for (const catalogmeta::VersionDTO& v : app.Versions) {
    if (v.Version == requested) return v;
  }
  if (app.LatestVersion && app.LatestVersion->Version == requested) return app.LatestVersion;
  return base::Fail(base::ErrorKind::NotFound, std::string(kVersionNotAvailable));
}

base::Result<std::string> installDownloadURL(const ent::ClientSourceApp& app,
                                             const catalogmeta::VersionDTO& version,
                                             const InstallRequestDTO& request) {
  const ent::ClientSource* source = app.Edges.Source.get();
  if (source == nullptr) return base::Fail(base::ErrorKind::NotLoaded, "source was not loaded");
  std::vector<std::string> codes = decodeStringSlice(source->GroupCodesJSON);
  std::string mirror_id = base::Trim(request.MirrorID);
  if (mirror_id.empty()) return withGroupCodes(version.DownloadURL, codes);
  std::string target = base::Trim(version.UpstreamDownloadURL);
  if (target.empty()) target = base::Trim(version.DownloadURL);
  if (mirror::KindForURL(target).empty()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "selected mirror can only be used with GitHub downloads");
  }
  auto entry =
      mirror::FindApplicable(mirror::DecodeEntries(source->MirrorsJSON), mirror_id, target);
  if (!entry) {
    return base::Fail(base::ErrorKind::NotFound,
                      "selected mirror is not available for this download");
  }
  return withGroupCodes(mirror::RewriteGitHub(target, *entry), codes);
}

std::string withInstallPassword(std::string_view url, std::string_view password) {
  if (password.empty()) return std::string(url);
  return withQueryValueOrAppended(url, "installPassword", password);
}

std::string withSourceInstallPassword(std::string_view url, std::string_view source_url,
                                      std::string_view password) {
  if (password.empty()) return std::string(url);
  // Only an absolute URL on the source's own origin; a relative one would reach the platform as
  // it is.
  if (!isHTTPURL(base::TrimSpace(url)) || !urlcode::SameOrigin(url, source_url)) {
    return std::string(url);
  }
  return withInstallPassword(url, password);
}

base::Status checkInstallablePackage(const catalogmeta::VersionDTO& version, std::string_view url) {
  if (!isSHA256Hex(version.SHA256)) {
    return base::Fail(base::ErrorKind::Validation, "version has no valid SHA-256 checksum");
  }
  if (!isHTTPURLWithHost(url)) {
    return base::Fail(base::ErrorKind::Validation, "download URL must use http or https");
  }
  return base::Ok();
}

base::Status recordInstallHistory(Server& s, std::string_view user, const ent::ClientSourceApp& app,
                                  const std::optional<catalogmeta::VersionDTO>& version,
                                  std::string_view result, const SourceAppDTO& dto,
                                  std::string_view error) {
  auto create = s.db->ClientInstallHistory()
                    .Create()
                    .SetUserID(std::string(user))
                    .SetSourceID(app.SourceID)
                    .SetSourceAppID(app.ID)
                    .SetSourceName(dto.SourceName)
                    .SetPackageID(dto.PackageID)
                    .SetAppName(dto.Name)
                    .SetResult(std::string(result));
  if (version) {
    create.SetVersion(version->Version)
        .SetDownloadURL(version->DownloadURL)
        .SetSha256(version->SHA256);
  }
  if (!error.empty()) create.SetError(std::string(error));
  auto saved = create.Save(base::Context::Background());
  if (!saved) {
    // The attempt happened whatever became of its row: the log keeps what the row would have.
    base::LogLine("install history: row lost for user " + base::Quote(user) + ", app " +
                  base::Quote(dto.PackageID) + " version " +
                  base::Quote(version ? version->Version : "") + " result " + std::string(result) +
                  ": " + saved.error().message());
    return base::Fail(saved.error());
  }
  return base::Ok();
}

apiResponse handleInstall(Server& s, http::Request& r) {
  // Once the stop has begun nothing new is asked of the platform, and nothing is recorded.
  if (s.stopping.Done()) return apiFail(serviceStopping());
  InstallRequestDTO body;
  TRY(readJSONBody(
      r, [&body](const boost::json::value& v) { return InstallRequestDTO::Read(v, body); }));
  std::string user = currentUserID(r);
  ent::ClientSourceApp app = TRY(loadUserSourceApp(s, r.ctx, user, body.AppID));
  SourceAppDTO dto =
      TRY(failAs(sourceAppDTO(app), apiError{500, "APP_LOAD_FAILED", "Could not read app cache"}));
  auto failed = [&](const std::optional<catalogmeta::VersionDTO>& version, int status,
                    std::string_view code, std::string_view message) {
    (void)recordInstallHistory(s, user, app, version, "FAILED", dto, message);
    return apiFail(status, code, message);
  };

  auto chosen = selectInstallVersion(base::TrimSpace(body.Version), dto);
  if (!chosen) return failed(std::nullopt, 422, "VERSION_NOT_FOUND", kVersionNotAvailable);
  const std::optional<catalogmeta::VersionDTO>& version = *chosen;
  if (!version || version->DownloadURL.empty()) {
    return failed(version, 422, "NO_INSTALLABLE_VERSION", kNoInstallableVersion);
  }
  auto url = installDownloadURL(app, *version, body);
  if (!url) return failed(version, 422, "MIRROR_NOT_AVAILABLE", url.error().message());
  if (auto checked = checkInstallablePackage(*version, *url); !checked) {
    return failed(version, 422, "PACKAGE_NOT_VERIFIABLE", checked.error().message());
  }
  std::string final_url =
      withSourceInstallPassword(*url, app.Edges.Source->URL, body.InstallPassword);

  // Once asked, the platform installs whatever the browser does: the call runs to its own end,
  // and a stop waits for it and its row (cutting it only when the stop's time is nearly up), so
  // that the row and the answer tell what the platform did. A stop that began since the check
  // above admits it no more; it then takes no slot and records nothing.
  workInFlight::Token under_way = s.platformInstalls.Begin();
  if (!under_way) return apiFail(serviceStopping());
  installOperationHandle op = s.installCoordinator->begin(user, installOperationKind::manual);
  if (!op) return apiFail(409, "INSTALL_IN_PROGRESS", "An installation is already running");
  installSlot slot(*s.installCoordinator, user, std::move(op));
  InstallRequestDTO call{.AppID = app.ID,
                         .Version = version->Version,
                         .Name = dto.Name,
                         .PackageID = dto.PackageID,
                         .DownloadURL = std::move(final_url),
                         .SHA256 = version->SHA256};
  auto installed = s.pkg->InstallQVB(s.serviceCtx, user, call);
  if (!installed) {
    if (auto refused = unsendableUserError(installed.error())) {
      return failed(version, refused->status, refused->code, refused->message);
    }
    return failed(version, 502, "INSTALL_FAILED", platformFailureText(s, installed.error()));
  }
  // A task that ended in an error keeps the answer's form; the row records the failure.
  bool task_failed = installTaskFailed(installed->Status);
  (void)recordInstallHistory(s, user, app, version, task_failed ? "FAILED" : "SUCCESS", dto,
                             task_failed ? installTaskFailure(*installed) : "");
  return apiAnswer{200, installed->ToJSON()};
}

}  // namespace clientserver
