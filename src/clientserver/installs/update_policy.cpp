/*
 * Stores and reads the per-user switch for automatic updates of a package. Ids are normalized
 * before they reach a query or a new row, so differently written ids share one switch. A missing
 * row means "on", which is why one reader starts from true and lets rows overwrite it, while the
 * other fetches only the rows that are off. The route handler validates the id, then the body, and
 * saves through setAutoUpdatePolicy.
 */
#include "clientserver/installs/update_policy.hpp"

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/frame/user.hpp"
#include "ent/client.hpp"
#include "jsonx/object_reader.hpp"

namespace clientserver {

namespace policy = ent::clientappupdatepolicy;

base::Status ClientAppUpdatePolicyInput::Read(const boost::json::value& v,
                                              ClientAppUpdatePolicyInput& out) {
  jsonx::ObjectReader r(v);
  r.Field("autoUpdateEnabled", out.AutoUpdateEnabled);
  return r.Finish();
}

boost::json::object ClientAppUpdatePolicyDTO::ToJSON() const {
  return boost::json::object{{"packageId", PackageID}, {"autoUpdateEnabled", AutoUpdateEnabled}};
}

// Stored rows and the update candidates both depend on this form: " Com.App " becomes "com.app".
// If the rule changed, rows saved under the old form might no longer be found.
std::string normalizePolicyPackageID(std::string_view id) {
  return base::ToLowerUnicode(base::TrimSpace(id));
}

base::Result<std::unordered_map<std::string, bool>> effectiveAutoUpdatePolicies(
    Server& s, const base::Context& ctx, std::string_view user,
    const std::vector<std::string>& package_ids) {
  std::unordered_map<std::string, bool> result;
  result.reserve(package_ids.size());
  std::vector<std::string> distinct;
  distinct.reserve(package_ids.size());
  for (const std::string& id : package_ids) {
    std::string n = normalizePolicyPackageID(id);
    if (n.empty()) continue;
    // The emplace sets the default and removes duplicates in one step: "A", "a " and "b" leave a
    // and b in `distinct`, both true in `result`.
    if (result.emplace(n, true).second) distinct.push_back(std::move(n));
  }
  // With no id left there is nothing to ask, so the query never gets an empty IN list.
  if (distinct.empty()) return result;
  auto rows = TRY(s.db->ClientAppUpdatePolicy()
                      .Query()
                      .Where(policy::UserIDEQ(std::string(user)), policy::PackageIDIn(distinct))
                      .All(ctx));
  for (const ent::ClientAppUpdatePolicy& row : rows) {
    // Rows are saved under the normal form, so this overwrites a default set above.
    result[row.PackageID] = row.AutoUpdateEnabled;
  }
  return result;
}

base::Result<ClientAppUpdatePolicyDTO> setAutoUpdatePolicy(Server& s, const base::Context& ctx,
                                                           std::string_view user,
                                                           std::string_view package_id,
                                                           bool enabled) {
  std::string n = normalizePolicyPackageID(package_id);
  // The handler refuses a blank id earlier with its own 400; this check covers direct calls.
  if (n.empty()) return base::Fail(base::ErrorKind::InvalidArgument, "package ID is required");
  // One statement, so that two first saves of one switch at once both succeed (the last wins)
  // instead of one losing to the unique index.
  TRY(s.db->ClientAppUpdatePolicy()
          .Create()
          .SetUserID(std::string(user))
          .SetPackageID(n)
          .SetAutoUpdateEnabled(enabled)
          .Upsert(ctx, {policy::FieldUserID, policy::FieldPackageID},
                  {policy::FieldAutoUpdateEnabled, policy::FieldUpdatedAt}));
  // The answer carries the normal form, which may differ from the caller's spelling. Moving `n` is
  // possible only after the statement above has used it.
  return ClientAppUpdatePolicyDTO{std::move(n), enabled};
}

base::Result<std::unordered_set<std::string>> disabledAutoUpdatePackageIDs(Server& s,
                                                                           const base::Context& ctx,
                                                                           std::string_view user) {
  auto rows =
      TRY(s.db->ClientAppUpdatePolicy()
              .Query()
              .Where(policy::UserIDEQ(std::string(user)), policy::AutoUpdateEnabledEQ(false))
              .All(ctx));
  std::unordered_set<std::string> ids;
  ids.reserve(rows.size());
  for (ent::ClientAppUpdatePolicy& row : rows) ids.insert(std::move(row.PackageID));
  return ids;
}

apiResponse handleSetAutoUpdatePolicy(Server& s, http::Request& r) {
  std::string id = normalizePolicyPackageID(r.PathValue("packageId"));
  if (id.empty()) return apiFail(400, "INVALID_PACKAGE_ID", "Package ID is required");
  ClientAppUpdatePolicyInput in;
  TRY(readJSONBody(
      r, [&](const boost::json::value& v) { return ClientAppUpdatePolicyInput::Read(v, in); }));
  // A body without the key, or with null, passes Read and leaves the optional empty, so this check
  // must come before the dereference below.
  if (!in.AutoUpdateEnabled) {
    return apiFail(400, "INVALID_JSON", "Invalid JSON request body");
  }
  // A failed save is answered with this fixed 500 rather than with the storage error's own text.
  ClientAppUpdatePolicyDTO saved = TRY(
      failAs(setAutoUpdatePolicy(s, r.ctx, currentUserID(r), id, *in.AutoUpdateEnabled),
             apiError{500, "UPDATE_POLICY_SAVE_FAILED", "Could not save automatic update policy"}));
  return apiAnswer{200, boost::json::object{{"policy", saved.ToJSON()}}};
}

}  // namespace clientserver
