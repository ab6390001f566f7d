// The platform's API gateway: one fresh gRPC connection to its package-manager service per call,
// to where gateway_options.hpp says it is.
//
// The gateway is reached at the plain address of NMVAPP_API_GATEWAY_ADDRESS when the platform
// gives one (a gRPC target such as "127.0.0.1:7000" or "unix:/path"); otherwise over TLS on the
// platform's local Unix socket, presenting the app's client certificate and verifying the
// gateway's certificate against the platform's CA.
#pragma once

#include <grpcpp/channel.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/context.hpp"
#include "base/error.hpp"
#include "nimbropkg/gateway_options.hpp"
#include "nimbropkg/package_manager.grpc.pb.h"

namespace nimbropkg {

namespace pb = ::cloud::nimbro::apis::sys;

// gRPC's process-wide state (its executors, timer threads and event engine) for a client that
// calls from time to time: started by the first call and kept started from then on, since gRPC
// would otherwise start and join about ten threads for every call that opens a fresh connection;
// a process that never calls never starts gRPC at all. Rest brings it to rest again, so that none
// of gRPC's threads outlives the client's use of it (a process that exits with them still
// running races their exits with whatever runs at exit, such as a leak check).
class LibraryHold {
 public:
  LibraryHold() = default;
  // Releases the hold without waiting for gRPC to come to rest (Rest is the way that waits).
  ~LibraryHold();
  LibraryHold(const LibraryHold&) = delete;
  LibraryHold& operator=(const LibraryHold&) = delete;

  // One call's use of gRPC, held from before its connection opens until after it closes.
  class Use {
   public:
    Use(Use&& other) noexcept : hold_(std::exchange(other.hold_, nullptr)) {}
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use& operator=(Use&&) = delete;
    ~Use();

   private:
    friend class LibraryHold;
    explicit Use(LibraryHold* hold) : hold_(hold) {}
    LibraryHold* hold_;
  };

  // Starts gRPC on the first use; safe from any thread. Fails with an Unavailable error once
  // Rest has begun.
  base::Result<Use> Begin();

  // Refuses new uses, waits for the uses in flight to end, then runs gRPC's blocking shutdown
  // and waits for its event engine's threads to end, after which none of gRPC's threads runs;
  // while gRPC is still cleaning up closed connections, the shutdown is tried again until it
  // stops gRPC, all within a few seconds at most (another user of gRPC in the process keeps it
  // started until that user is done). The context's error when it ended first.
  base::Status Rest(const base::Context& ctx);

 private:
  std::mutex mu_;
  std::condition_variable uses_done_;
  int uses_ = 0;
  bool started_ = false;  // this hold's grpc_init is taken and not yet given back
  bool resting_ = false;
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
