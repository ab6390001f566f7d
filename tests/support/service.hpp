// Runs the built store-client binary as a user would: on a free loopback port, with a temporary
// working directory and database, the given environment, standard error captured to a file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "httpclient/client.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace testsupport {

struct ServiceOptions {
  // Environment of the process (nothing is inherited but PATH, HOME, TZ and the sanitizers'
  // options, and a variable set here takes the place of an inherited one). Unless set here:
  // CLIENT_ADDR is 127.0.0.1 on a free port, CLIENT_DB_DSN a file in the working directory,
  // CLIENT_SESSION_SECRET a fixed test secret.
  std::map<std::string, std::string> env;
  // Wait for GET /healthz to answer before Start returns.
  bool wait_ready = true;
  // The program to run, in place of the built one (ServiceBinary()).
  std::string binary{};
};

class Service {
 public:
  explicit Service(ServiceOptions options = {});
  ~Service();  // SIGKILL if still running
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts the process; false when it ended or did not become ready within kWaitLimit (see
  // Stderr()). On a port of its own choosing that another program took first, it starts again
  // on another port.
  bool Start();
  // Sends a signal.
  void Signal(int sig);
  // Waits for the exit; the exit code, or none after the timeout (or -signal when killed).
  std::optional<int> Wait(std::chrono::milliseconds timeout = kWaitLimit);
  bool Running();

  std::string Stderr() const;
  std::string URL(std::string_view path = "/") const;
  const std::string& Addr() const { return addr_; }
  std::string Dir() const { return dir_.path().string(); }
  const std::string& DatabasePath() const { return db_path_; }
  pid_t Pid() const { return pid_; }

  // One request with a 300 s limit (a guard against a hung service); headers in order.
  httpclient::FetchedResponse Do(std::string method, std::string_view path, std::string body = "",
                                 std::vector<std::pair<std::string, std::string>> headers = {});

 private:
  bool Launch();

  ServiceOptions options_;
  bool own_port_ = false;  // CLIENT_ADDR was chosen here, not by the test
  TempDir dir_;
  std::string addr_;
  std::string db_path_;
  std::string stderr_path_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  httpclient::Client client_;
};

// The path of the built binary (STORE_CLIENT_BIN, set by the test runner).
std::string ServiceBinary();

}  // namespace testsupport
