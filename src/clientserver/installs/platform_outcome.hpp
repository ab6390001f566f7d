// What the install route and the update queue make of a platform install: a reply that carries
// an error status is a failure, a call that the service's stop cut or that the platform did not
// answer in time has an unknown outcome, and an install asked for during the stop, or for a user id
// that the platform's call metadata cannot carry, is refused before any call.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "clientserver/frame/respond.hpp"
#include "clientserver/installs/package_manager.hpp"
#include "clientserver/server.hpp"

namespace clientserver {

// The failure text of a reply whose task status is an error (installTaskFailed): "install task
// ended with <status>", then ": " and the platform's detail when there is one.
std::string installTaskFailure(const InstallResultDTO& reply);

// The error text of an install whose platform call the service's stop had to cut: the platform
// may still install the package, so the attempt is recorded as unknown, never as failed. The
// install route and the update queue (the scheduler's runs included) write it.
inline constexpr std::string_view kInstallOutcomeUnknown =
    "install outcome unknown: the service stopped before the platform answered";

// The error text of an install that the platform took and did not answer within the call's
// deadline of `timeout`: "install outcome unknown: the platform did not answer within 60 s and
// may still finish the install". Like the stop's cut, the attempt is recorded as unknown.
std::string installOutcomeUnanswered(std::chrono::milliseconds timeout);

// The text of a failed platform call: the error's own; kInstallOutcomeUnknown when the service's
// stop cut it; installOutcomeUnanswered when the platform did not answer in time.
std::string platformFailureText(const Server& s, const base::Error& err);

// 503 "SERVICE_STOPPING" "The service is stopping; try again once it has restarted": a platform
// install or an update run asked for once the service's stop has begun, refused before anything
// is recorded or reaches the platform.
apiError serviceStopping();

// 502 "NIMBRO_SDK_UNAVAILABLE" with the error's text when the call could not be made because the
// user id cannot be sent to the platform; none for any other error.
std::optional<apiError> unsendableUserError(const base::Error& err);
// The same answer for the user before anything reaches the platform; none when the id can be
// sent.
std::optional<apiError> unsendableUser(std::string_view user);

}  // namespace clientserver
