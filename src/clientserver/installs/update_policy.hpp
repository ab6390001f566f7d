// Per-app automatic-update switches: one row of client_app_update_policies per user and package
// id (normal form); an app without a row is updated automatically. Rows are never deleted.
#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"

namespace clientserver {

// The body of the switch route: {"autoUpdateEnabled": bool}; absent and null give no value.
struct ClientAppUpdatePolicyInput {
  std::optional<bool> AutoUpdateEnabled;

  static base::Status Read(const boost::json::value& v, ClientAppUpdatePolicyInput& out);
};

struct ClientAppUpdatePolicyDTO {
  std::string PackageID;
  bool AutoUpdateEnabled = true;

  boost::json::object ToJSON() const;
};

// Trimmed of Unicode white space and lower-cased (Unicode); nothing else changes.
std::string normalizePolicyPackageID(std::string_view id);

// The effective switch of each distinct non-blank normal form among the ids (true without a
// row); one query with one IN list, none when no id is left.
base::Result<std::unordered_map<std::string, bool>> effectiveAutoUpdatePolicies(
    Server& s, const base::Context& ctx, std::string_view user,
    const std::vector<std::string>& package_ids);

// Stores the switch in one statement (inserts the user's row, or updates it when there is one);
// "package ID is required" for a blank id.
base::Result<ClientAppUpdatePolicyDTO> setAutoUpdatePolicy(Server& s, const base::Context& ctx,
                                                           std::string_view user,
                                                           std::string_view package_id,
                                                           bool enabled);

// The normal forms of the user's packages with automatic updates switched off.
base::Result<std::unordered_set<std::string>> disabledAutoUpdatePackageIDs(Server& s,
                                                                           const base::Context& ctx,
                                                                           std::string_view user);

// "PATCH /api/client/v1/installed-apps/{packageId}/update-policy": 200 {"policy": ...};
// 400 "INVALID_PACKAGE_ID" (the body is not read then); 400 "INVALID_JSON" (also without a value
// for "autoUpdateEnabled"); 500 "UPDATE_POLICY_SAVE_FAILED".
apiResponse handleSetAutoUpdatePolicy(Server& s, http::Request& r);

}  // namespace clientserver
