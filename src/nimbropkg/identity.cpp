/*
 * Decides whether a user id is sent as call metadata, left out or refused.
 */
#include "nimbropkg/identity.hpp"

#include <algorithm>

#include "base/strings.hpp"

namespace nimbropkg {

base::Result<std::optional<std::string>> UserMetadataValue(std::string_view user) {
  if (user == "local") return std::nullopt;
  std::string_view id = base::TrimSpace(user);
  if (id.empty()) return std::nullopt;
  // Holds for signed and unsigned char alike: the UTF-8 bytes of "é" (0xC3 0xA9) are either
  // negative or above 0x7E.
  bool printable = std::ranges::all_of(id, [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (!printable) {
    return base::Fail(base::Error::WithDetail(
        base::ErrorKind::InvalidArgument,
        "the user id cannot be sent to the platform: its call metadata carries printable ASCII "
        "only",
        UnsendableUserID{}));
  }
  return std::optional<std::string>(id);
}

}  // namespace nimbropkg
