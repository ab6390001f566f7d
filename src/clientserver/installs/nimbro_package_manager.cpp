/*
 * Carries out the package operations as gRPC calls to the platform and turns the replies into the
 * service's DTOs. Queries and cancels go through one helper that takes a hold on gRPC, sets up the
 * call's deadline and user, opens a gateway and runs the given stub method; installs use the
 * library's own install routine under the same kind of hold. Those holds are what Shutdown waits
 * for, so new code that uses gRPC must take one too.
 */
#include "clientserver/installs/nimbro_package_manager.hpp"

#include "base/try.hpp"
#include "nimbropkg/call.hpp"
#include "nimbropkg/install.hpp"
#include "nimbropkg/status_names.hpp"

namespace clientserver {

namespace pb = nimbropkg::pb;

namespace {

// One call over a fresh connection: `invoke` makes it on the stub. The connection closes before
// the deadline is released (the Gateway is destroyed before the Call), and both before gRPC may
// be brought to rest (the Use is destroyed last).
template <class Resp, class Invoke>
base::Result<Resp> callPlatform(const base::Context& ctx, std::string_view user,
                                nimbropkg::LibraryHold& grpc,
                                const nimbropkg::GatewayOptions& options, Invoke invoke) {
  // The hold comes first, so a call refused by Begin does no further work. Check runs before the
  // gateway is opened, so a call that fails it costs no connection.
  auto use = TRY(grpc.Begin());
  nimbropkg::Call call(ctx, user, nimbropkg::kCallTimeout);
  TRY(call.Check());
  auto gw = TRY(nimbropkg::Gateway::Open(options));
  Resp resp;
  grpc::Status st = invoke(gw.PackageManager(), call.context(), &resp);
  // The error is built from both the call and the gateway, so it has to be made here, while both
  // still exist.
  if (!st.ok()) return base::Fail(call.Failure(st, gw));
  return resp;
}

InstallTaskDTO installTaskDTO(const pb::PendingTaskInfo& t) {
  InstallTaskDTO d;
  d.TaskID = t.task_id();
  d.Status = nimbropkg::PendingTaskStatusName(t.status());
  d.DownloadedSize = t.downloaded_size();
  // The total is copied only when the platform sent one, so an explicit 0 is passed on while a
  // missing total leaves the field at its default.
  if (t.has_total_size()) d.TotalSize = t.total_size();
  d.Detail = t.detail();
  return d;
}

}  // namespace

// The request names no task, so the reply holds the user's whole pending list. GetInstallTask and
// ListInstallTasks both start from it, and looking up a single task costs as much as listing them
// all.
base::Result<pb::QueryPendingTaskResponse> nimbroPackageManager::queryPendingTasks(
    const base::Context& ctx, std::string_view user) {
  return callPlatform<pb::QueryPendingTaskResponse>(
      ctx, user, grpc_, gateway_,
      [](pb::PackageManager::Stub& stub, grpc::ClientContext* cc, auto* out) {
        return stub.QueryPendingTask(cc, pb::QueryPendingTaskRequest(), out);
      });
}

nimbroPackageManager::nimbroPackageManager(nimbropkg::GatewayOptions gateway,
                                           std::chrono::milliseconds install_timeout)
    : gateway_(std::move(gateway)), install_timeout_(install_timeout) {}

base::Status nimbroPackageManager::Shutdown(const base::Context& ctx) {
  return grpc_.Rest(ctx);
}

base::Status nimbroPackageManager::CancelInstall(const base::Context& ctx, std::string_view user,
                                                 std::string_view task_id) {
  pb::CancelPendingTaskRequest req;
  req.set_task_id(std::string(task_id));
  // Asks for the task to be cancelled, not just paused so that it could be resumed.
  req.set_only_pause(false);
  // The lambda may capture the request by reference because callPlatform runs it and finishes
  // before returning. TRY is used only to pass on an error.
  TRY(callPlatform<pb::CancelPendingTaskResponse>(
      ctx, user, grpc_, gateway_,
      [&](pb::PackageManager::Stub& stub, grpc::ClientContext* cc, auto* out) {
        return stub.CancelPendingTask(cc, req, out);
      }));
  return base::Ok();
}

base::Result<InstallTaskDTO> nimbroPackageManager::GetInstallTask(const base::Context& ctx,
                                                                  std::string_view user,
                                                                  std::string_view task_id) {
  // A failed query returns its own error here, so NotFound below means that the platform did
  // answer and the id was not in its list.
  auto resp = TRY(queryPendingTasks(ctx, user));
  for (const pb::PendingTaskInfo& t : resp.infos()) {
    if (t.task_id() == task_id) return installTaskDTO(t);
  }
  return base::Fail(base::ErrorKind::NotFound, "install task not found");
}

base::Result<std::vector<InstallTaskDTO>> nimbroPackageManager::ListInstallTasks(
    const base::Context& ctx, std::string_view user) {
  auto resp = TRY(queryPendingTasks(ctx, user));
  std::vector<InstallTaskDTO> tasks;
  tasks.reserve(static_cast<size_t>(resp.infos_size()));
  for (const pb::PendingTaskInfo& t : resp.infos()) tasks.push_back(installTaskDTO(t));
  return tasks;
}

base::Result<InstallResultDTO> nimbroPackageManager::InstallQVB(const base::Context& ctx,
                                                                std::string_view user,
                                                                const InstallRequestDTO& request) {
  // Filled by position: URL, hash, package id, name. All four come from the same request, so a
  // change of order here could go unnoticed by the compiler and send the wrong value.
  nimbropkg::InstallRequest in{request.DownloadURL, request.SHA256, request.PackageID,
                               request.Name};
  // This path does not go through callPlatform, so it takes the hold itself. The variable looks
  // unused but must live until the function returns; without it Shutdown could bring gRPC to rest
  // during an install. The install has its own, longer wait instead of the common call timeout.
  auto use = TRY(grpc_.Begin());
  auto reply = TRY(nimbropkg::InstallQVB(ctx, user, in, gateway_, install_timeout_));
  return InstallResultDTO{reply.Mode, reply.TaskID, reply.Status, reply.Detail};
}

base::Result<std::vector<InstalledApplicationDTO>> nimbroPackageManager::QueryInstalled(
    const base::Context& ctx, std::string_view user) {
  // A failed query returns before the list is built, so an empty result means that the platform
  // reported no apps.
  auto resp = TRY(callPlatform<pb::QueryApplicationResponse>(
      ctx, user, grpc_, gateway_,
      [](pb::PackageManager::Stub& stub, grpc::ClientContext* cc, auto* out) {
        return stub.QueryApplication(cc, pb::QueryApplicationRequest(), out);
      }));
  std::vector<InstalledApplicationDTO> apps;
  apps.reserve(static_cast<size_t>(resp.info_list_size()));
  for (const pb::AppInfo& a : resp.info_list()) {
    InstalledApplicationDTO d;
    d.AppID = a.appid();
    d.Title = a.title();
    d.Version = a.version();
    // The status enums are turned into text here, which keeps protobuf types out of the DTOs and
    // so out of the code on the program's side of the module.
    d.Status = nimbropkg::AppStatusName(a.status());
    d.InstanceStatus = nimbropkg::InstanceStatusName(a.instance_status());
    d.Icon = a.icon();
    apps.push_back(std::move(d));
  }
  return apps;
}

}  // namespace clientserver
