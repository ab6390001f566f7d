// The platform install call: one InstallQVB of a package from a URL, answered when the install
// task is over (or the 60 s deadline passes).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "nimbropkg/call.hpp"
#include "nimbropkg/gateway.hpp"
#include "nimbropkg/install_outcome.hpp"

namespace nimbropkg {

// The mode of every install made through the platform's package manager.
inline constexpr std::string_view kInstallMode = "nimbro-go-sdk";

struct InstallRequest {
  std::string DownloadURL;
  std::string SHA256;
  std::string PackageID;
  std::string Name;
};

struct InstallReply {
  std::string Mode{kInstallMode};
  std::string TaskID;
  std::string Status;  // the task status's name (digits for an unnamed number)
  std::string Detail;
};

// The platform request: qvb_url always set (also when empty), wait_unit_done present and true,
// sha256, pkg_id and tmp_title present only when their text is not empty.
pb::InstallQVBRequest synchronousInstallQVBRequest(const InstallRequest& in);

// Calls InstallQVB for the user (no user metadata for "local" or an empty id) under a deadline
// of `timeout` (60 s) within the caller's context, over a connection of its own. A reply without
// a call error is a success whatever task status it carries; a reply without task information
// gives the mode alone. When that deadline passes after the gateway took the call, the error
// carries InstallUnanswered.
base::Result<InstallReply> InstallQVB(const base::Context& ctx, std::string_view user,
                                      const InstallRequest& in, const GatewayOptions& gateway,
                                      std::chrono::milliseconds timeout = kInstallTimeout);

}  // namespace nimbropkg
