#include "support/service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/free_port.hpp"
#include "support/listening.hpp"

namespace testsupport {

std::string ServiceBinary() {
  const char* bin = std::getenv("STORE_CLIENT_BIN");
  if (!bin) return "store-client";
  // The process starts in its own working directory: a relative path must not depend on ours.
  char resolved[PATH_MAX];
  return realpath(bin, resolved) ? std::string(resolved) : std::string(bin);
}

Service::Service(ServiceOptions options)
    : options_(std::move(options)), client_([] {
        httpclient::ClientOptions o;
        // A safety net against a hung service, not a speed limit: a debug build syncing several
        // catalogues in one request on a busy machine can take well over a minute.
        o.timeout = std::chrono::seconds(300);
        o.transport.response_header_timeout = std::chrono::seconds(300);
        o.follow_redirects = false;
        return o;
      }()) {
  own_port_ = !options_.env.count("CLIENT_ADDR");
  if (own_port_) options_.env["CLIENT_ADDR"] = "127.0.0.1:" + std::to_string(FreePort());
  if (!options_.env.count("CLIENT_DB_DSN")) options_.env["CLIENT_DB_DSN"] = dir_.Path("client.db");
  if (!options_.env.count("CLIENT_SESSION_SECRET")) {
    options_.env["CLIENT_SESSION_SECRET"] = "test-session-secret";
  }
  addr_ = options_.env["CLIENT_ADDR"];
  db_path_ = options_.env["CLIENT_DB_DSN"];
  stderr_path_ = dir_.Path("stderr.log");
}

Service::~Service() {
  if (pid_ > 0 && !exit_code_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool Service::Start() {
  // A port that was free a moment ago can be taken before the service binds it: the service then
  // ends saying so, and starts again on another port when the port was ours to choose.
  for (int attempt = 1;; ++attempt) {
    if (Launch()) return true;
    if (!own_port_ || attempt == 3 || Running() ||
        Stderr().find("address already in use") == std::string::npos) {
      return false;
    }
    exit_code_.reset();
    addr_ = options_.env["CLIENT_ADDR"] = "127.0.0.1:" + std::to_string(FreePort());
  }
}

bool Service::Launch() {
  std::vector<std::string> env_strings;
  for (const char* keep : {"PATH", "HOME", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (options_.env.count(keep)) continue;
    if (const char* v = std::getenv(keep)) env_strings.push_back(std::string(keep) + "=" + v);
  }
  for (const auto& [k, v] : options_.env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string bin = options_.binary.empty() ? ServiceBinary() : options_.binary;
  char* argv[] = {bin.data(), nullptr};
  const std::string dir = dir_.path().string();
  // Everything the child needs is made here: between fork and exec in a process of many threads
  // only async-signal-safe calls are sound (another thread may have held the allocator's lock).
  const int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The service ends with the test: a test binary killed at its time limit leaves no service
    // behind (still holding ports, files and the descriptors it inherited).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (err >= 0) dup2(err, 2);
    execve(bin.c_str(), argv, envp.data());
    _exit(127);
  }
  if (err >= 0) close(err);
  if (!options_.wait_ready) return pid_ > 0;
  // Ready once /healthz answers and this process holds the port (an answer can come from another
  // program that took the port first).
  const auto port = static_cast<uint16_t>(std::stoi(addr_.substr(addr_.rfind(':') + 1)));
  auto until = std::chrono::steady_clock::now() + kWaitLimit;
  while (std::chrono::steady_clock::now() < until) {
    if (!Running()) return false;
    httpclient::Request req;
    req.method = "GET";
    req.url = URL("/healthz");
    auto r = client_.Fetch(base::Context::Background(), req, 1 << 16);
    if (r && r->status == 200 && ListensOn(pid_, port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Service::Signal(int sig) {
  if (pid_ > 0 && !exit_code_) kill(pid_, sig);
}

bool Service::Running() {
  if (pid_ <= 0 || exit_code_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> Service::Wait(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_code_;
}

std::string Service::Stderr() const {
  std::ifstream in(stderr_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Service::URL(std::string_view path) const {
  return "http://" + addr_ + std::string(path);
}

httpclient::FetchedResponse Service::Do(std::string method, std::string_view path, std::string body,
                                        std::vector<std::pair<std::string, std::string>> headers) {
  httpclient::Request req;
  req.method = std::move(method);
  req.url = URL(path);
  req.headers = std::move(headers);
  req.body = std::move(body);
  auto r = client_.Fetch(base::Context::Background(), req, 16 << 20);
  if (!r) {
    httpclient::FetchedResponse failed;
    failed.status = 0;
    failed.body = r.error().message();
    return failed;
  }
  return std::move(*r);
}

}  // namespace testsupport
