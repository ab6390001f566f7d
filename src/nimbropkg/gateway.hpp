// The platform's API gateway: where it is, and one fresh gRPC connection to its package-manager
// service per call.
//
// The gateway is reached at the plain address of NMVAPP_API_GATEWAY_ADDRESS when the platform
// gives one (a gRPC target such as "127.0.0.1:7000" or "unix:/path"); otherwise over TLS on the
// platform's local Unix socket, presenting the app's client certificate and verifying the
// gateway's certificate against the platform's CA.
#pragma once

#include <grpcpp/channel.h>

#include <memory>
#include <mutex>
#include <string>

#include "base/error.hpp"
#include "nimbropkg/package_manager.grpc.pb.h"

namespace nimbropkg {

namespace pb = ::cloud::nimbro::apis::sys;

struct GatewayOptions {
  // A plain (unencrypted) gRPC target; when set, the fields below are not used.
  std::string address{};
  // The TLS path: the gateway's Unix socket, the app's certificate and key, the platform's CA,
  // and the name the gateway's certificate must carry.
  std::string socket_path{};
  std::string cert_file{};
  std::string key_file{};
  std::string ca_file{};
  std::string server_name{};
};

// Environment settings (each trimmed; blank gives the default):
//   NMVAPP_API_GATEWAY_ADDRESS    plain address, default none (TLS over the socket)
//   CLIENT_NIMBRO_GATEWAY_SOCKET  default /run/nmvapp/api-gateway.sock
//   CLIENT_NIMBRO_APP_CERT        default /run/nmvapp/app.crt
//   CLIENT_NIMBRO_APP_KEY         default /run/nmvapp/app.key
//   CLIENT_NIMBRO_CA_CERT         default /run/nmvapp/ca.crt
//   CLIENT_NIMBRO_GATEWAY_NAME    default localhost
GatewayOptions GatewayFromEnvironment();

// Keeps gRPC's process-wide state (its event engine's thread pool and timer thread, its
// executors) started once a call has been made. gRPC starts that state with the first channel
// and tears it down with the last, so a process that opens one fresh connection per call and
// holds no other channel would start and join about ten threads per call. Hold() keeps one idle
// channel that never dials, from the first call until the hold is destroyed; a process that
// never calls never starts gRPC at all.
class LibraryHold {
 public:
  LibraryHold() = default;
  LibraryHold(const LibraryHold&) = delete;
  LibraryHold& operator=(const LibraryHold&) = delete;

  // Cheap after the first time; safe from any thread.
  void Hold();

 private:
  std::once_flag once_;
  std::shared_ptr<grpc::Channel> idle_;
};

// One connection to the gateway. Opening reads the TLS files (when used) and creates the
// channel; the connection itself is made by the first call, which waits for it within the
// call's deadline. Nothing is shared with other connections; the connection closes when the
// Gateway is destroyed.
class Gateway {
 public:
  static base::Result<Gateway> Open(const GatewayOptions& options);

  pb::PackageManager::Stub& PackageManager() { return *stub_; }
  // The target dialled, for error texts.
  const std::string& target() const { return target_; }
  // Whether the connection ever became ready (for the text of a deadline error).
  bool Ready() const;

 private:
  std::string target_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<pb::PackageManager::Stub> stub_;
};

}  // namespace nimbropkg
