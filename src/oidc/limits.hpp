// Bounds of every call to an OpenID provider: one deadline per call and a cap on each answer
// body, so that an unreachable or misbehaving provider can neither hang start-up nor a sign-in.
#pragma once

#include <chrono>
#include <cstdint>

namespace oidc {

struct CallLimits {
  // Deadline of one call: connecting, sending, waiting for and reading the answer.
  std::chrono::milliseconds timeout{10000};
  // Largest answer body read, in bytes.
  int64_t max_body = 1 << 20;
};

}  // namespace oidc
