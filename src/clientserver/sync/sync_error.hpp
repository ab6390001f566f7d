// sourceSyncError: the error value of a failed sync, with the kind recorded on the source
// ("auth", "format", "http", "network"; "not_found" for a missing source, never recorded), the
// status the single-source route answers with, and the message for the user (also the error's
// text). It travels as the detail of a base::Error, so wrapping keeps it recognisable.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace clientserver {

struct sourceSyncError {
  std::string code;
  int status = 502;
  std::string message;
};

inline constexpr std::string_view kSyncErrorNotFound = "not_found";
inline constexpr std::string_view kSyncErrorFormat = "format";
inline constexpr std::string_view kSyncErrorNetwork = "network";
inline constexpr std::string_view kSyncErrorAuth = "auth";
inline constexpr std::string_view kSyncErrorHTTP = "http";

// A base::Error carrying the record; its text is the message.
base::Error newSourceSyncError(std::string_view code, int status, std::string message);
// The kinds with their statuses: format 422, network 502, auth 401, http 502, not_found 404.
base::Error syncFormatError(std::string message);
base::Error syncNetworkError(std::string message);

// The record an error carries (also when wrapped); any other error is a "network" failure (502)
// with the error's own text.
sourceSyncError normalizeSourceSyncError(const base::Error& err);

}  // namespace clientserver
