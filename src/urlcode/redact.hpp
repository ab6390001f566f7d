// URL text for logs and error messages: user information before the host ("user:password@")
// can hold a secret, so texts the service writes about a URL show "***" in its place.
#pragma once

#include <string>
#include <string_view>

namespace urlcode {

// The text with the user information of its authority (after "scheme://" or a leading "//", up to
// the last "@" before the first "/", "?" or "#") written as "***"; unchanged when it has none.
// Works on the text alone, so a URL that does not parse is redacted too.
std::string RedactUserinfo(std::string_view url);

}  // namespace urlcode
