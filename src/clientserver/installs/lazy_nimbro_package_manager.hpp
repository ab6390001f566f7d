// The platform adapter as the service holds it behind the PackageManager seam: the adapter itself
// lives in the platform module (nimbro_platform_module.hpp), which the first platform call opens;
// later calls go straight to it. A module that cannot be opened is logged once and fails that call
// and every later one with an Unavailable error ("load the platform client <path>: <reason>"); the
// service goes on. The module is never closed: its code runs until the process ends.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "clientserver/installs/package_manager.hpp"
#include "nimbropkg/gateway_options.hpp"

namespace clientserver {

class lazyNimbroPackageManager final : public PackageManager {
 public:
  // The module in the running program's directory.
  explicit lazyNimbroPackageManager(nimbropkg::GatewayOptions gateway);
  // The module at this path.
  lazyNimbroPackageManager(nimbropkg::GatewayOptions gateway, std::string module_path);
  ~lazyNimbroPackageManager() override;

  base::Status CancelInstall(const base::Context& ctx, std::string_view user,
                             std::string_view task_id) override;
  base::Result<InstallTaskDTO> GetInstallTask(const base::Context& ctx, std::string_view user,
                                              std::string_view task_id) override;
  base::Result<std::vector<InstallTaskDTO>> ListInstallTasks(const base::Context& ctx,
                                                             std::string_view user) override;
  base::Result<InstallResultDTO> InstallQVB(const base::Context& ctx, std::string_view user,
                                            const InstallRequestDTO& request) override;
  base::Result<std::vector<InstalledApplicationDTO>> QueryInstalled(const base::Context& ctx,
                                                                    std::string_view user) override;
  // The adapter's Shutdown when the module was loaded; a module not loaded by then never is.
  base::Status Shutdown(const base::Context& ctx) override;

 private:
  // The adapter, made by the module on the first call.
  base::Result<PackageManager*> Adapter();

  nimbropkg::GatewayOptions gateway_;
  std::string module_path_;
  std::mutex mu_;
  bool shut_down_ = false;
  std::unique_ptr<PackageManager> adapter_;
  std::optional<base::Error> failure_;
};

}  // namespace clientserver
