// The page a browser returns to after sign-in: only a local path of this service.
#pragma once

#include <string>
#include <string_view>

namespace clientserver {

// The stripped text when it is a local path reference ("/" then anything but "/"), holds no
// backslash, no control character and no bad percent escape, names no host, and whose path does
// not lead into "/auth/oidc" (after percent-decoding and removing dot segments); "/" otherwise.
// Query and fragment are kept.
std::string sanitizeClientNext(std::string_view text);

}  // namespace clientserver
