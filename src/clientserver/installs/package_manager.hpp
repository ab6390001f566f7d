// The seam to the platform's package manager, and the records that cross it. The service holds
// one implementation in Server::pkg (the platform adapter, nimbro_package_manager.hpp, loaded on
// the first call by lazy_nimbro_package_manager.hpp); tests may put another in its place.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace clientserver {

// An install: the body of the install route (which reads only the first four members) and what
// the seam's install reads (the last four).
struct InstallRequestDTO {
  int64_t AppID = 0;
  std::string Version{};
  std::string InstallPassword{};
  std::string MirrorID{};
  std::string Name{};         // the install title
  std::string PackageID{};    // "pkgId"
  std::string DownloadURL{};  // "downloadUrl"
  std::string SHA256{};

  // "appId" always, the texts only when not empty.
  boost::json::object ToJSON() const;
  // Strict: exact JSON types, unknown members refused.
  static base::Status Read(const boost::json::value& v, InstallRequestDTO& out);
};

struct InstallResultDTO {
  std::string Mode{};
  std::string TaskID{};
  std::string Status{};
  std::string Detail{};

  // "mode" always; the others when not empty.
  boost::json::object ToJSON() const;
};

struct InstallTaskDTO {
  std::string TaskID{};
  std::string Status{};
  uint64_t DownloadedSize = 0;
  std::optional<uint64_t> TotalSize{};
  std::string Detail{};

  // "taskId" and "status" always; "downloadedSize" when not 0; "totalSize" when known (0
  // included); "detail" when not empty.
  boost::json::object ToJSON() const;
};

struct InstalledApplicationDTO {
  std::string AppID{};  // "appid"
  std::string Title{};
  std::string Version{};
  std::string Status{};
  std::string InstanceStatus{};
  std::string Icon{};
  bool AutoUpdateEnabled = false;

  // "appid" and "autoUpdateEnabled" always; the other texts when not empty.
  boost::json::object ToJSON() const;
};

class PackageManager {
 public:
  virtual ~PackageManager() = default;

  virtual base::Status CancelInstall(const base::Context& ctx, std::string_view user,
                                     std::string_view task_id) = 0;
  virtual base::Result<InstallTaskDTO> GetInstallTask(const base::Context& ctx,
                                                      std::string_view user,
                                                      std::string_view task_id) = 0;
  // The user's pending install tasks, in the platform's order (how the update queue learns the
  // task of the install it is waiting for, so that a cancel of the run can cancel it).
  virtual base::Result<std::vector<InstallTaskDTO>> ListInstallTasks(const base::Context& ctx,
                                                                     std::string_view user) = 0;
  virtual base::Result<InstallResultDTO> InstallQVB(const base::Context& ctx, std::string_view user,
                                                    const InstallRequestDTO& request) = 0;
  virtual base::Result<std::vector<InstalledApplicationDTO>> QueryInstalled(
      const base::Context& ctx, std::string_view user) = 0;
  // Ends what the implementation keeps running between calls (the platform client's threads)
  // once the calls in flight are over, within the context; later calls fail. The service's close
  // sequence calls it when nothing else can call any more.
  virtual base::Status Shutdown(const base::Context& /*ctx*/) { return base::Ok(); }
};

}  // namespace clientserver
