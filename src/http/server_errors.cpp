/*
 * Builds the two closed-state errors and recognises each by a file-local tag type attached as its
 * detail. Both share ErrorKind::Closed, so the tag, not the kind or the message, tells them apart.
 */
#include "http/server_errors.hpp"

#include <string>

namespace http {
namespace {

struct ServerClosedTag {};
struct NetClosedTag {};

}  // namespace

base::Error ServerClosedError() {
  return base::Error::WithDetail(base::ErrorKind::Closed, "http: Server closed", ServerClosedTag{});
}

bool IsServerClosed(const base::Error& e) {
  return e.As<ServerClosedTag>() != nullptr;
}

base::Error NetClosedError(std::string_view op) {
  return base::Error::WithDetail(base::ErrorKind::Closed,
                                 std::string(op) + ": use of closed network connection",
                                 NetClosedTag{});
}

bool IsNetClosed(const base::Error& e) {
  return e.As<NetClosedTag>() != nullptr;
}

}  // namespace http
