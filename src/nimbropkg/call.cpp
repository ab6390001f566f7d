/*
 * Prepares the client context of a single gRPC call and turns the call's outcome into an error.
 * The constructor keeps the result of adding the user id, sets the deadline and registers a
 * callback that cancels the call when the caller's context ends. That callback and the destructor
 * meet through a small shared, locked object. After a failed call, Failure weighs the caller's
 * context, the gateway's state and the gRPC status, in that order.
 */
#include "nimbropkg/call.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "nimbropkg/identity.hpp"

namespace nimbropkg {

// Shared with the context callback, which may still run while the Call goes away: the callback
// cancels only while the client context exists.
struct Call::Canceller {
  // Guards cc and is held during TryCancel, so the destructor cannot go on to destroy the client
  // context in the middle of a cancel.
  std::mutex mu;
  grpc::ClientContext* cc = nullptr;
};

namespace {

base::Status addIdentity(grpc::ClientContext& cc, std::string_view user) {
  auto id = TRY(UserMetadataValue(user));
  // No id counts as success: the call goes out without the user key.
  if (id) cc.AddMetadata(std::string(kUserIDMetadata), std::move(*id));
  return base::Ok();
}

}  // namespace

void withIdentity(grpc::ClientContext& cc, std::string_view user) {
  (void)addIdentity(cc, user);  // an id that cannot be carried is left out; Call refuses it
}

Call::Call(const base::Context& ctx, std::string_view user, std::chrono::milliseconds timeout)
    : ctx_(ctx), canceller_(std::make_shared<Canceller>()) {
  identity_ = addIdentity(cc_, user);
  auto deadline = std::chrono::system_clock::now() + timeout;
  // The earlier time wins: a 60 s timeout with 5 s left in the caller's context gives a deadline 5
  // s from now.
  if (auto left = ctx.Remaining()) {
    deadline = std::min(deadline, std::chrono::system_clock::now() +
                                      std::chrono::duration_cast<std::chrono::nanoseconds>(*left));
  }
  cc_.set_deadline(deadline);
  // Without this, gRPC fails the call at once when a connection attempt fails, instead of trying
  // again until the deadline.
  cc_.set_wait_for_ready(true);
  canceller_->cc = &cc_;
  // Captures the shared pointer, not this, so the mutex outlives the Call if the callback is still
  // running.
  on_done_ = ctx.OnDone([c = canceller_] {
    std::lock_guard lock(c->mu);
    if (c->cc) c->cc->TryCancel();
  });
}

Call::~Call() {
  on_done_.Reset();
  std::lock_guard lock(canceller_->mu);
  // A callback that takes the lock after this finds null and does nothing.
  canceller_->cc = nullptr;
}

std::string_view StatusCodeWords(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK:
      return "ok";
    case grpc::StatusCode::CANCELLED:
      return "cancelled";
    case grpc::StatusCode::UNKNOWN:
      return "unknown";
    case grpc::StatusCode::INVALID_ARGUMENT:
      return "invalid argument";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "deadline exceeded";
    case grpc::StatusCode::NOT_FOUND:
      return "not found";
    case grpc::StatusCode::ALREADY_EXISTS:
      return "already exists";
    case grpc::StatusCode::PERMISSION_DENIED:
      return "permission denied";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return "resource exhausted";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return "failed precondition";
    case grpc::StatusCode::ABORTED:
      return "aborted";
    case grpc::StatusCode::OUT_OF_RANGE:
      return "out of range";
    case grpc::StatusCode::UNIMPLEMENTED:
      return "unimplemented";
    case grpc::StatusCode::INTERNAL:
      return "internal";
    case grpc::StatusCode::UNAVAILABLE:
      return "unavailable";
    case grpc::StatusCode::DATA_LOSS:
      return "data loss";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "unauthenticated";
    default:
      return "unknown";
  }
}

namespace {

base::ErrorKind KindOf(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::CANCELLED:
      return base::ErrorKind::Canceled;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return base::ErrorKind::DeadlineExceeded;
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::OUT_OF_RANGE:
      return base::ErrorKind::InvalidArgument;
    case grpc::StatusCode::NOT_FOUND:
      return base::ErrorKind::NotFound;
    case grpc::StatusCode::UNAVAILABLE:
      return base::ErrorKind::Unavailable;
    // Codes without a kind of their own, such as PERMISSION_DENIED or INTERNAL, end up here; their
    // words still appear in the error text.
    default:
      return base::ErrorKind::Protocol;
  }
}

}  // namespace

base::Error Call::Failure(const grpc::Status& status, const Gateway& gateway) const {
  std::optional<base::Error> ended = ctx_.Err();
  if (ended && ended->kind() == base::ErrorKind::Canceled) return *ended;
  // A context that ended without being cancelled counts as a deadline, whatever code gRPC
  // reported.
  bool deadline = ended || status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED;
  if (deadline && !gateway.Ready()) {
    return base::Error(base::ErrorKind::DeadlineExceeded, "platform gateway " + gateway.target() +
                                                              " was not ready before the deadline");
  }
  if (ended) return *ended;
  std::string text(StatusCodeWords(status.error_code()));
  // gRPC's own texts often only repeat the code ("Deadline Exceeded").
  const std::string& message = status.error_message();
  // NOT_FOUND with the message "no task" gives "not found: no task"; DEADLINE_EXCEEDED with
  // "Deadline Exceeded" stays "deadline exceeded".
  if (!message.empty() && !base::EqualFoldASCII(message, text)) text += ": " + message;
  return base::Error(KindOf(status.error_code()), std::move(text));
}

}  // namespace nimbropkg
