// Whether a process holds the listening TCP socket of a port. A test that starts a program on a
// port that was free a moment ago asks this after /healthz answers: another program may have
// taken the port in between and be the one answering.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace testsupport {

bool ListensOn(pid_t pid, uint16_t port);
// The TCP ports on which the process holds listening sockets, ascending.
std::vector<uint16_t> ListeningPorts(pid_t pid);

}  // namespace testsupport
