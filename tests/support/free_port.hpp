// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
#pragma once

#include <cstdint>

namespace testsupport {

uint16_t FreePort();

}  // namespace testsupport
