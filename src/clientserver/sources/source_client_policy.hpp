// The client policy a catalogue publishes: the minimum client version and its message, stored as
// plain texts (columns min_client_version and min_client_version_message).
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <string_view>

namespace clientserver {

struct SourceClientPolicyDTO {
  std::string MinVersion;
  std::string Message;

  // {"minVersion", "message"}, each left out when empty.
  boost::json::object ToJSON() const;
};

inline constexpr size_t kMaxMinClientVersionRunes = 40;
inline constexpr size_t kMaxMinClientVersionMessageRunes = 300;

// Both texts trimmed; the version cut to 40 code points, the message to 300 (an invalid UTF-8
// byte counts as one and comes out as U+FFFD when the text is cut).
SourceClientPolicyDTO normalizeSourceClientPolicy(std::string_view min_version,
                                                  std::string_view message);

}  // namespace clientserver
