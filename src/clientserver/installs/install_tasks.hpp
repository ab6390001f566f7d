// Install tasks and installed apps: reading and cancelling a platform install task, and the
// list of installed apps with their automatic-update switches.
#pragma once

#include <string_view>

#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"

namespace clientserver {

// Statuses are trimmed and upper-cased first. A success: "SUCCESS", "SUCCEEDED", "INSTALL_OK".
bool installTaskSucceeded(std::string_view status);
// A cancellation: "CANCELLED", "CANCELED".
bool installTaskCancelled(std::string_view status);
// Final: a success, a cancellation, "FAILED", "ERROR", or four characters or more ending "_ERR".
bool installTaskTerminal(std::string_view status);
// A failure: "FAILED", "ERROR", four characters or more ending "_ERR" (the platform's
// DOWNLOAD_ERR and INSTALL_ERR), or a number that the adapter has no name for.
bool installTaskFailed(std::string_view status);

// "GET /api/client/v1/installed": 200 {"apps": [...]} with each app's switch;
// 502 "NIMBRO_SDK_UNAVAILABLE" with the platform error's text; 500 "UPDATE_POLICY_LOAD_FAILED".
apiResponse handleInstalled(Server& s, http::Request& r);
// "GET /api/client/v1/install-tasks/{taskId}": 200 {"task": ...} (a final status frees a manual
// slot holding that task); 400 "INVALID_TASK_ID"; 502 "NIMBRO_SDK_UNAVAILABLE" for a user id
// that cannot be sent to the platform; 404 "INSTALL_TASK_NOT_FOUND" for any other error.
apiResponse handleGetInstallTask(Server& s, http::Request& r);
// "DELETE /api/client/v1/install-tasks/{taskId}": 200 {"status": "CANCELLED", "taskId": id};
// 400 "INVALID_TASK_ID"; 502 "NIMBRO_SDK_UNAVAILABLE" as above; 404 "INSTALL_TASK_NOT_FOUND"
// when the cancel fails otherwise.
apiResponse handleCancelInstallTask(Server& s, http::Request& r);

}  // namespace clientserver
