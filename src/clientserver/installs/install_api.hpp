// The install route: one app version from the user's cached catalogues installed through the
// package manager, with the version choice, the final download URL (mirror, group codes, install
// password), the package checks, the user's install slot and one history row per attempt. The
// URL building and the package checks serve the update queue too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "catalogmeta/version.hpp"
#include "clientserver/frame/respond.hpp"
#include "clientserver/installs/package_manager.hpp"
#include "clientserver/server.hpp"
#include "ent/clientsourceapp/clientsourceapp.hpp"
#include "http/request.hpp"

namespace clientserver {

struct SourceAppDTO;

// A blank request: the app's latest version (possibly none). Otherwise the first listed version
// whose text equals the request exactly, else the latest version when its text does; else the
// error "requested version is not available from this source".
base::Result<std::optional<catalogmeta::VersionDTO>> selectInstallVersion(
    std::string_view requested, const SourceAppDTO& app);

// The URL the platform downloads from. Without a mirror id (the request's MirrorID, trimmed):
// the version's download URL as stored, with the source's group codes. With one: the upstream
// URL (else the download URL), trimmed, rewritten through the source's mirror of that id, with
// the group codes. Errors: "source was not loaded", "selected mirror can only be used with
// GitHub downloads", "selected mirror is not available for this download".
base::Result<std::string> installDownloadURL(const ent::ClientSourceApp& app,
                                             const catalogmeta::VersionDTO& version,
                                             const InstallRequestDTO& request);

// The URL with the query parameter "installPassword" set (the query rebuilt sorted by name); a
// URL that does not parse gets the parameter appended. An empty password changes nothing.
std::string withInstallPassword(std::string_view url, std::string_view password);

// The install password goes only to the source itself: the URL with the password when it is an
// http(s) URL on the source's own origin (scheme, host and effective port in normal form), else
// the URL unchanged.
std::string withSourceInstallPassword(std::string_view url, std::string_view source_url,
                                      std::string_view password);

// No package is installed unchecked: the version must carry a SHA-256 of 64 hex digits
// ("version has no valid SHA-256 checksum") and the URL must be an http or https URL that names
// a host ("download URL must use http or https"). The web client offers a version only when its
// download URL passes the same test (web/src/rules/cases/installable-version.json).
base::Status checkInstallablePackage(const catalogmeta::VersionDTO& version, std::string_view url);

// Writes the history row of one attempt (the version's catalogue URL, never the URL that went to
// the platform) and returns the create's error. Callers ignore the error; a row that cannot be
// written is logged with its user, app, version and result. The write runs apart from the
// caller's cancellation, so that an attempt that happened is recorded even when its request has
// gone away.
base::Status recordInstallHistory(Server& s, std::string_view user, const ent::ClientSourceApp& app,
                                  const std::optional<catalogmeta::VersionDTO>& version,
                                  std::string_view result, const SourceAppDTO& dto,
                                  std::string_view error);

// "POST /api/client/v1/install": 200 with the platform's InstallResultDTO (a task status that is
// an error is recorded as a failure); 400 "INVALID_JSON"; 404 "APP_NOT_FOUND"; 500
// "APP_LOAD_FAILED"; 422 "VERSION_NOT_FOUND", "NO_INSTALLABLE_VERSION", "MIRROR_NOT_AVAILABLE",
// "PACKAGE_NOT_VERIFIABLE"; 409 "INSTALL_IN_PROGRESS"; 502 "INSTALL_FAILED"; 502
// "NIMBRO_SDK_UNAVAILABLE" for a user id that cannot be sent to the platform. The platform call
// runs under the service's context, not the request's; the service's stop waits for it, and one
// that the stop had to cut answers 502 "INSTALL_FAILED" with kInstallOutcomeUnknown, one that the
// platform did not answer within its deadline with installOutcomeUnanswered. Once the stop has
// begun: 503 "SERVICE_STOPPING" (serviceStopping), nothing recorded.
apiResponse handleInstall(Server& s, http::Request& r);

}  // namespace clientserver
