/*
 * Handles requests about installed apps and running install tasks, and sorts platform status texts
 * into success, cancellation, failure and final. The handlers ask the package manager first and
 * touch local state only after it has answered: the list of apps is completed with the stored
 * update policies, and a task that is final or has just been cancelled gives back the user's
 * manual install slot in the coordinator.
 */
#include "clientserver/installs/install_tasks.hpp"

#include <algorithm>
#include <boost/json/array.hpp>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/installs/install_coordinator.hpp"
#include "clientserver/installs/package_manager.hpp"
#include "clientserver/installs/platform_outcome.hpp"
#include "clientserver/installs/update_policy.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {
namespace {

std::string statusKey(std::string_view status) {
  return base::ToUpperASCII(base::TrimSpace(status));
}

// The trimmed id is what goes both to the platform and to the coordinator, which compares ids
// exactly. An id with nothing left after trimming is refused before any platform call.
apiResult<std::string> taskIDOf(const http::Request& r) {
  std::string id = base::Trim(r.PathValue("taskId"));
  if (id.empty()) return apiFail(400, "INVALID_TASK_ID", "Task ID is required");
  return id;
}

const apiError kTaskNotFound{404, "INSTALL_TASK_NOT_FOUND", "Install task not found"};

// Any error of the seam is "not found", except a user id that cannot be sent to the platform.
apiError taskError(const base::Error& err) {
  return unsendableUserError(err).value_or(kTaskNotFound);
}

}  // namespace

bool installTaskSucceeded(std::string_view status) {
  std::string s = statusKey(status);
  return s == "SUCCESS" || s == "SUCCEEDED" || s == "INSTALL_OK";
}

bool installTaskCancelled(std::string_view status) {
  std::string s = statusKey(status);
  return s == "CANCELLED" || s == "CANCELED";
}

bool installTaskTerminal(std::string_view status) {
  std::string s = statusKey(status);
  // The key is already normalised, so passing it through the two helpers again changes nothing. A
  // bare number is not final here, although installTaskFailed counts it as a failure.
  return installTaskSucceeded(s) || installTaskCancelled(s) || s == "FAILED" || s == "ERROR" ||
         (s.size() >= 4 && s.ends_with("_ERR"));
}

bool installTaskFailed(std::string_view status) {
  std::string s = statusKey(status);
  // One leading minus is dropped and the rest must be digits: "-12" leaves "12" and is a failure.
  // A lone "-" leaves nothing, and the emptiness test is needed because all_of is true for an
  // empty range.
  std::string_view digits = s;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  bool unnamed =
      !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
  return s == "FAILED" || s == "ERROR" || (s.size() >= 4 && s.ends_with("_ERR")) || unnamed;
}

apiResponse handleInstalled(Server& s, http::Request& r) {
  std::string user = currentUserID(r);
  auto apps = s.pkg->QueryInstalled(r.ctx, user);
  if (!apps) return apiFail(502, "NIMBRO_SDK_UNAVAILABLE", apps.error().message());
  std::vector<std::string> ids;
  ids.reserve(apps->size());
  for (const InstalledApplicationDTO& a : *apps) ids.push_back(a.AppID);
  // One lookup covers the policies of all the apps. If it fails the whole request fails, rather
  // than showing every switch as off.
  auto policies = TRY(failAs(
      effectiveAutoUpdatePolicies(s, r.ctx, user, ids),
      apiError{500, "UPDATE_POLICY_LOAD_FAILED", "Could not load automatic update policies"}));
  for (InstalledApplicationDTO& a : *apps) {
    auto it = policies.find(normalizePolicyPackageID(a.AppID));
    // An app without a stored policy is shown as off; the end test comes first because the end
    // iterator must not be read.
    a.AutoUpdateEnabled = it != policies.end() && it->second;
  }
  return apiAnswer{200, boost::json::object{{"apps", jsonx::ArrayOf(*apps, [](const auto& a) {
                                               return a.ToJSON();
                                             })}}};
}

apiResponse handleGetInstallTask(Server& s, http::Request& r) {
  std::string id = TRY(taskIDOf(r));
  std::string user = currentUserID(r);
  auto read = s.pkg->GetInstallTask(r.ctx, user, id);
  if (!read) return apiFail(taskError(read.error()));
  InstallTaskDTO& task = *read;
  // Only a slot of the manual kind is freed. A queue run waiting for this same task keeps its
  // slot, so reading a task never ends a queue.
  if (installTaskTerminal(task.Status)) {
    s.installCoordinator->releaseTask(user, id, installOperationKind::manual);
  }
  return apiAnswer{200, boost::json::object{{"task", task.ToJSON()}}};
}

apiResponse handleCancelInstallTask(Server& s, http::Request& r) {
  std::string id = TRY(taskIDOf(r));
  std::string user = currentUserID(r);
  if (auto cancelled = s.pkg->CancelInstall(r.ctx, user, id); !cancelled) {
    return apiFail(taskError(cancelled.error()));
  }
  // Reached only when the platform accepted the cancel. After a failed cancel the slot stays
  // taken, since the install may still be running.
  s.installCoordinator->releaseTask(user, id, installOperationKind::manual);
  return apiAnswer{200, boost::json::object{{"status", "CANCELLED"}, {"taskId", id}}};
}

}  // namespace clientserver
