// What the error of a failed install call tells beyond its text, for callers that do not use gRPC
// themselves.
#pragma once

#include <chrono>

namespace nimbropkg {

// The detail of the error of an install whose own deadline passed after the gateway had taken the
// call and before the platform answered: the platform may still finish the install. The error's
// text is the call's own ("deadline exceeded").
struct InstallUnanswered {
  std::chrono::milliseconds timeout;  // the deadline the call had
};

}  // namespace nimbropkg
