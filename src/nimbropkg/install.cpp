#include "nimbropkg/install.hpp"

#include "base/try.hpp"
#include "nimbropkg/call.hpp"
#include "nimbropkg/status_names.hpp"

namespace nimbropkg {

pb::InstallQVBRequest synchronousInstallQVBRequest(const InstallRequest& in) {
  pb::InstallQVBRequest req;
  req.set_qvb_url(in.DownloadURL);
  req.set_wait_unit_done(true);
  if (!in.SHA256.empty()) req.set_sha256(in.SHA256);
  if (!in.PackageID.empty()) req.set_pkg_id(in.PackageID);
  if (!in.Name.empty()) req.set_tmp_title(in.Name);
  return req;
}

base::Result<InstallReply> InstallQVB(const base::Context& ctx, std::string_view user,
                                      const InstallRequest& in, const GatewayOptions& gateway) {
  Call call(ctx, user, kInstallTimeout);
  TRY(call.Check());
  auto gw = TRY(Gateway::Open(gateway));
  pb::InstallQVBResponse resp;
  grpc::Status st =
      gw.PackageManager().InstallQVB(call.context(), synchronousInstallQVBRequest(in), &resp);
  if (!st.ok()) return base::Fail(call.Failure(st, gw));
  InstallReply out;
  if (resp.has_task_info()) {
    const pb::PendingTaskInfo& t = resp.task_info();
    out.TaskID = t.task_id();
    out.Status = PendingTaskStatusName(t.status());
    out.Detail = t.detail();
  }
  return out;
}

}  // namespace nimbropkg
