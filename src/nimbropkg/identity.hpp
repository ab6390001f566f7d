// The acting user as the platform's call metadata carries it. Metadata values travel as
// printable ASCII only (gRPC asserts on anything else), so an id holding any other byte cannot be
// sent at all; it is refused, never re-encoded, since another text could name another user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace nimbropkg {

// The detail of the error for a user id that call metadata cannot carry.
struct UnsendableUserID {};

// The value of "x-vq-user-id" for the user: the trimmed id; none for an empty id or the local
// user "local", which the platform knows by the absence of a user. An id with a byte outside
// 0x20-0x7E fails with an InvalidArgument error carrying UnsendableUserID.
base::Result<std::optional<std::string>> UserMetadataValue(std::string_view user);

}  // namespace nimbropkg
