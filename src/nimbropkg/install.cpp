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
                                      const InstallRequest& in, const GatewayOptions& gateway,
                                      std::chrono::milliseconds timeout) {
  Call call(ctx, user, timeout);
  TRY(call.Check());
  auto gw = TRY(Gateway::Open(gateway));
  pb::InstallQVBResponse resp;
  grpc::Status st =
      gw.PackageManager().InstallQVB(call.context(), synchronousInstallQVBRequest(in), &resp);
  if (!st.ok()) {
    base::Error err = call.Failure(st, gw);
    // The call went out on a ready connection and its own time ran out (not the caller's, and
    // not a deadline error the platform answered with): the platform has the request and may
    // still be installing.
    if (err.kind() == base::ErrorKind::DeadlineExceeded && gw.Ready() && !ctx.Done() &&
        call.DeadlinePassed()) {
      return base::Fail(
          base::Error::WithDetail(err.kind(), err.message(), InstallUnanswered{timeout}));
    }
    return base::Fail(std::move(err));
  }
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
