// A stand-in for the platform's package manager: a real gRPC server of
// cloud.nimbro.apis.sys.PackageManager on a Unix socket or a loopback port, plain or TLS with
// client certificates, used by the tests and by scripts/run when no platform is configured.
//
// By default it behaves like a small platform: an install answers at once with a finished task
// ("INSTALL_OK") that stays in the pending-task list, and puts the package into the installed
// list (package id as app id, name as title); a cancel removes a known task and answers
// NOT_FOUND for an unknown one. Tests replace any method's answer and read every call with its
// request, metadata, deadline and peer.
#pragma once

#include <grpcpp/server.h>
#include <grpcpp/server_context.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nimbropkg/package_manager.grpc.pb.h"
#include "support/wait_until.hpp"

namespace testsupport {

namespace pmpb = ::cloud::nimbro::apis::sys;

// One call as the stand-in received it.
struct PMCall {
  std::string method;  // "InstallQVB", "QueryApplication", "QueryPendingTask", "CancelPendingTask"
  std::multimap<std::string, std::string> metadata;
  std::chrono::system_clock::time_point received;
  std::chrono::system_clock::time_point deadline;
  std::string peer;
  pmpb::InstallQVBRequest install;        // for InstallQVB
  pmpb::CancelPendingTaskRequest cancel;  // for CancelPendingTask

  // The values sent under the metadata key.
  std::vector<std::string> Metadata(const std::string& key) const;
};

struct StandInTLS {
  std::string server_cert_pem;
  std::string server_key_pem;
  // Client certificates must chain to this CA.
  std::string client_ca_pem;
};

struct StandInOptions {
  // Listens on this Unix socket path; empty: on 127.0.0.1 at a free port.
  std::string unix_socket{};
  std::optional<StandInTLS> tls{};
  // An installed package takes its version from the file name of its URL, as in
  // ".../1.2.0.nmvapp"; a name that does not start with a digit (after an optional "v") leaves the
  // version out. The platform reads it from the package, which the stand-in never fetches.
  bool versions_from_file_names = false;
};

// The version that a package URL's file name carries, or "" (see versions_from_file_names).
std::string VersionFromFileName(const std::string& url);

class PackageManagerStandIn {
 public:
  template <class Req, class Resp>
  using Method = std::function<grpc::Status(grpc::ServerContext*, const Req&, Resp*)>;

  explicit PackageManagerStandIn(StandInOptions options = {});
  ~PackageManagerStandIn();
  PackageManagerStandIn(const PackageManagerStandIn&) = delete;
  PackageManagerStandIn& operator=(const PackageManagerStandIn&) = delete;

  // False when the server could not listen.
  bool Start();
  // Ends held calls, then shuts the server down.
  void Stop();
  // The gRPC target of the server: "unix:<path>" or "127.0.0.1:<port>".
  std::string Target() const;

  // Platform state used by the default answers.
  void SetInstalled(std::vector<pmpb::AppInfo> apps);
  void SetPendingTasks(std::vector<pmpb::PendingTaskInfo> tasks);

  // Scripted answers (none: the default).
  void OnInstall(Method<pmpb::InstallQVBRequest, pmpb::InstallQVBResponse> fn);
  void OnQueryApplication(Method<pmpb::QueryApplicationRequest, pmpb::QueryApplicationResponse> fn);
  void OnQueryPendingTask(Method<pmpb::QueryPendingTaskRequest, pmpb::QueryPendingTaskResponse> fn);
  void OnCancel(Method<pmpb::CancelPendingTaskRequest, pmpb::CancelPendingTaskResponse> fn);

  std::vector<PMCall> Calls() const;
  size_t CallCount() const;
  // Blocks until `n` calls have arrived (false when the context of `timeout` passes first).
  bool WaitCalls(size_t n, std::chrono::milliseconds timeout = kWaitLimit);

  // For scripted answers: blocks until Release(), Stop() or the call's cancellation (false for
  // the last two).
  bool Hold(grpc::ServerContext* ctx);
  // Lets every held call (and every later one) go on.
  void Release();
  // Later calls to Hold() block again until the next Release().
  void Rearm();
  // Calls blocked in Hold() now.
  size_t Holding() const;
  bool WaitHolding(size_t n, std::chrono::milliseconds timeout = kWaitLimit);

 private:
  class Service;
  void Record(PMCall call);

  StandInOptions options_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<PMCall> calls_;
  std::vector<pmpb::AppInfo> installed_;
  std::vector<pmpb::PendingTaskInfo> tasks_;
  uint64_t next_task_ = 1;
  size_t holding_ = 0;
  bool released_ = false;
  bool stopping_ = false;
  Method<pmpb::InstallQVBRequest, pmpb::InstallQVBResponse> on_install_;
  Method<pmpb::QueryApplicationRequest, pmpb::QueryApplicationResponse> on_query_app_;
  Method<pmpb::QueryPendingTaskRequest, pmpb::QueryPendingTaskResponse> on_query_task_;
  Method<pmpb::CancelPendingTaskRequest, pmpb::CancelPendingTaskResponse> on_cancel_;
};

}  // namespace testsupport
