// nimbro-standin: the package-manager stand-in as a program, for trying the store client on one
// machine without the platform (scripts/run starts it).
//
//   nimbro-standin <socket path>
//
// An installed package takes its version from its URL's file name ("<version>.<extension>").
// Listens without TLS on the Unix socket (point NMVAPP_API_GATEWAY_ADDRESS at "unix:<path>"),
// prints "package manager stand-in listening on unix:<path>" and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "support/standin/package_manager_standin.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nimbro-standin <socket path>\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before gRPC starts its threads

  std::error_code ec;
  std::filesystem::remove(argv[1], ec);  // a socket left by an earlier run
  testsupport::PackageManagerStandIn standin(
      {.unix_socket = argv[1], .versions_from_file_names = true});
  if (!standin.Start()) {
    std::fprintf(stderr, "nimbro-standin: cannot listen on %s\n", argv[1]);
    return 1;
  }
  std::printf("package manager stand-in listening on %s\n", standin.Target().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&signals, &sig);
  standin.Stop();
  std::filesystem::remove(argv[1], ec);
  return 0;
}
