// Whether a process holds the listening TCP socket of a port. A test that starts a program on a
// port that was free a moment ago asks this after /healthz answers: another program may have
// taken the port in between and be the one answering.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace testsupport {

bool ListensOn(pid_t pid, uint16_t port);

}  // namespace testsupport
