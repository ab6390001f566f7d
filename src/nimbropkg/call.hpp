// One platform call's client context: the acting user in the call metadata, a deadline derived
// from the caller's context, cancellation when the caller's context ends, and the mapping of the
// call's outcome to an error.
#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "nimbropkg/gateway.hpp"

namespace nimbropkg {

// The deadline of an install (the platform answers when its task is over) and of every other
// call.
inline constexpr std::chrono::seconds kInstallTimeout{60};
inline constexpr std::chrono::seconds kCallTimeout{10};

// The metadata key of the acting user.
inline constexpr std::string_view kUserIDMetadata = "x-vq-user-id";

// Puts the trimmed user id into the outgoing metadata; nothing for an empty id or the local user
// "local", which the platform knows by the absence of a user, and nothing for an id that
// metadata cannot carry (UserMetadataValue), for which no call may be made at all.
void withIdentity(grpc::ClientContext& cc, std::string_view user);

class Call {
 public:
  // Deadline: now + timeout, or the caller's deadline when that is earlier. The call waits for
  // the connection to become ready within it.
  Call(const base::Context& ctx, std::string_view user, std::chrono::milliseconds timeout);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  grpc::ClientContext* context() { return &cc_; }
  // Whether the call may be made: the error of a user id that call metadata cannot carry
  // (checked before anything is dialled, since gRPC would abort the process on it).
  base::Status Check() const { return identity_; }
  // Whether the call's deadline has passed.
  bool DeadlinePassed() const { return std::chrono::system_clock::now() >= cc_.deadline(); }

  // The error of a failed call: the caller's cancellation as it is; a deadline (the call's or the
  // caller's) that passed before the gateway connection was ever ready, named as such; the
  // caller's deadline error; otherwise the status as "<code in words>: <message>" with a
  // matching kind.
  base::Error Failure(const grpc::Status& status, const Gateway& gateway) const;

 private:
  struct Canceller;
  base::Context ctx_;
  grpc::ClientContext cc_;
  base::Status identity_;
  std::shared_ptr<Canceller> canceller_;
  base::Context::Registration on_done_;
};

// The code of a gRPC status in lower-case words ("deadline exceeded").
std::string_view StatusCodeWords(grpc::StatusCode code);

}  // namespace nimbropkg
