/*
 * Turns the ways a platform install can go wrong into error texts and API answers. A failed call
 * goes through platformFailureText, which separates unknown outcomes from plain failures; a reply
 * with an error status gets its text from installTaskFailure.
 */
#include "clientserver/installs/platform_outcome.hpp"

#include "nimbropkg/identity.hpp"
#include "nimbropkg/install_outcome.hpp"

namespace clientserver {

std::string installTaskFailure(const InstallResultDTO& reply) {
  std::string text = "install task ended with " + reply.Status;
  if (!reply.Detail.empty()) text += ": " + reply.Detail;
  return text;
}

std::string installOutcomeUnanswered(std::chrono::milliseconds timeout) {
  // Milliseconds are used when seconds would lose a remainder: 60000 gives "60 s", 1500 gives
  // "1500 ms".
  std::string within = timeout.count() % 1000 == 0 ? std::to_string(timeout.count() / 1000) + " s"
                                                   : std::to_string(timeout.count()) + " ms";
  return "install outcome unknown: the platform did not answer within " + within +
         " and may still finish the install";
}

std::string platformFailureText(const Server& s, const base::Error& err) {
  // Both conditions are needed: a cancel while the service context is still live keeps its own
  // text.
  if (s.serviceCtx.Done() && err.Is(base::ErrorKind::Canceled)) {
    return std::string(kInstallOutcomeUnknown);
  }
  if (const auto* unanswered = err.As<nimbropkg::InstallUnanswered>()) {
    return installOutcomeUnanswered(unanswered->timeout);
  }
  return err.message();
}

apiError serviceStopping() {
  return apiError{503, "SERVICE_STOPPING",
                  "The service is stopping; try again once it has restarted"};
}

std::optional<apiError> unsendableUserError(const base::Error& err) {
  if (!err.As<nimbropkg::UnsendableUserID>()) return std::nullopt;
  return apiError{502, "NIMBRO_SDK_UNAVAILABLE", err.message()};
}

std::optional<apiError> unsendableUser(std::string_view user) {
  // Only the error of this trial conversion matters; the value is dropped.
  auto id = nimbropkg::UserMetadataValue(user);
  if (id) return std::nullopt;
  return unsendableUserError(id.error());
}

}  // namespace clientserver
