// Splitting "host:port" listen and dial addresses.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

struct HostPort {
  std::string host;  // without brackets; may be empty
  std::string port;  // may be empty ("host:")
};

// Splits "host:port", "[v6]:port" or ":port". Fails (InvalidArgument) with texts such as
// "address 127.0.0.1: missing port in address", "address a:b:c: too many colons in address",
// "address [::1: missing ']' in address".
Result<HostPort> SplitHostPort(std::string_view hostport);

}  // namespace base
