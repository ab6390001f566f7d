/*
 * Packs a failed sync's code, HTTP status and user message into the detail of an error, and gets
 * that record back from whatever error reaches a caller.
 */
#include "clientserver/sync/sync_error.hpp"

namespace clientserver {

base::Error newSourceSyncError(std::string_view code, int status, std::string message) {
  // Copies the message, as the next statement moves the original into the error's text.
  sourceSyncError e{std::string(code), status, message};
  return base::Error::WithDetail(base::ErrorKind::Unknown, std::move(message), std::move(e));
}

base::Error syncFormatError(std::string message) {
  return newSourceSyncError(kSyncErrorFormat, 422, std::move(message));
}

base::Error syncNetworkError(std::string message) {
  return newSourceSyncError(kSyncErrorNetwork, 502, std::move(message));
}

sourceSyncError normalizeSourceSyncError(const base::Error& err) {
  if (const auto* e = err.As<sourceSyncError>()) return *e;
  return sourceSyncError{std::string(kSyncErrorNetwork), 502, err.message()};
}

}  // namespace clientserver
