// The platform adapter behind the PackageManager seam: each operation opens its own gateway
// connection, makes one call of cloud.nimbro.apis.sys.PackageManager (InstallQVB,
// QueryApplication, QueryPendingTask or CancelPendingTask) and closes the connection before it
// returns; gRPC's own threads stay started from the first call until Shutdown (or the adapter's
// end). Installs wait up to 60 s, the other calls 10 s, within the caller's context. Call errors
// are returned as they come (not wrapped); nothing is retried.
#pragma once

#include <chrono>

#include "clientserver/installs/package_manager.hpp"
#include "nimbropkg/call.hpp"
#include "nimbropkg/gateway.hpp"

namespace clientserver {

class nimbroPackageManager final : public PackageManager {
 public:
  // Where the gateway is; fixed for the adapter's life. An install waits up to install_timeout
  // for the platform's answer (tests shorten it).
  explicit nimbroPackageManager(
      nimbropkg::GatewayOptions gateway,
      std::chrono::milliseconds install_timeout = nimbropkg::kInstallTimeout);

  // CancelPendingTask of the task id (only_pause false); the reply is not read.
  base::Status CancelInstall(const base::Context& ctx, std::string_view user,
                             std::string_view task_id) override;
  // The first pending task whose id equals task_id byte for byte; "install task not found"
  // when there is none.
  base::Result<InstallTaskDTO> GetInstallTask(const base::Context& ctx, std::string_view user,
                                              std::string_view task_id) override;
  // QueryPendingTask: every pending task, in the platform's order.
  base::Result<std::vector<InstallTaskDTO>> ListInstallTasks(const base::Context& ctx,
                                                             std::string_view user) override;
  // The platform install of the request's URL, SHA-256, package id and name; mode
  // "nimbro-go-sdk" with the reply task's id, status and detail. An install the platform took
  // and did not answer in time fails with an error carrying nimbropkg::InstallUnanswered.
  base::Result<InstallResultDTO> InstallQVB(const base::Context& ctx, std::string_view user,
                                            const InstallRequestDTO& request) override;
  // The installed apps in the platform's order; AutoUpdateEnabled is left false.
  base::Result<std::vector<InstalledApplicationDTO>> QueryInstalled(const base::Context& ctx,
                                                                    std::string_view user) override;
  // Refuses further calls, waits for those in flight, then brings gRPC to rest.
  base::Status Shutdown(const base::Context& ctx) override;

 private:
  base::Result<nimbropkg::pb::QueryPendingTaskResponse> queryPendingTasks(const base::Context& ctx,
                                                                          std::string_view user);

  nimbropkg::LibraryHold grpc_;
  nimbropkg::GatewayOptions gateway_;
  std::chrono::milliseconds install_timeout_;
};

}  // namespace clientserver
