// The platform adapter's Shutdown brings gRPC to rest: once it returns, gRPC is no longer
// initialised and none of its threads runs, so that a process exiting after it races no gRPC
// thread; later calls are refused. The stand-in runs as a program of its own, so that nothing
// else in this test program holds gRPC (a binary of its own for the same reason).
#include <grpc/grpc.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "clientserver/installs/nimbro_package_manager.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

extern char** environ;

namespace clientserver {
namespace {

// The names gRPC gives its threads (as /proc shows them, cut to 15 bytes).
const std::set<std::string> kGRPCThreads = {"default-executo", "resolver-execut", "grpc_global_tim",
                                            "event_engine",    "timer_manager",   "grpc_shutdown"};

std::vector<std::string> GRPCThreadsRunning() {
  std::vector<std::string> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (kGRPCThreads.contains(name)) found.push_back(name);
  }
  return found;
}

// The stand-in program on a Unix socket, ended with the test.
class StandInProgram {
 public:
  explicit StandInProgram(std::string socket) : socket_(std::move(socket)) {
    const char* bin = std::getenv("STORE_STANDIN_BIN");
    std::string path = bin ? bin : "nimbro-standin";
    char* argv[] = {path.data(), socket_.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~StandInProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool Ready() {
    return pid_ > 0 && testsupport::WaitUntil([&] {
             return std::filesystem::is_socket(socket_) || waitpid(pid_, nullptr, WNOHANG) != 0;
           }) &&
           std::filesystem::is_socket(socket_);
  }
  std::string Target() const { return "unix:" + socket_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

TEST(PlatformRest, ShutdownStopsGRPCEntirelyAndRefusesLaterCalls) {
  testsupport::TempDir dir;
  StandInProgram standin(dir.Path("pm.sock"));
  ASSERT_TRUE(standin.Ready());
  ASSERT_FALSE(grpc_is_initialized());

  nimbroPackageManager pm(nimbropkg::GatewayOptions{.address = standin.Target()});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pm.QueryInstalled(base::Context::Background(), "alice"));
    ASSERT_TRUE(pm.ListInstallTasks(base::Context::Background(), "alice"));
  }
  EXPECT_TRUE(grpc_is_initialized());
  EXPECT_FALSE(GRPCThreadsRunning().empty()) << "gRPC's threads run between calls";

  ASSERT_TRUE(pm.Shutdown(base::Context::Background()));
  EXPECT_FALSE(grpc_is_initialized());
  std::vector<std::string> left = GRPCThreadsRunning();
  EXPECT_TRUE(left.empty()) << left.size() << " gRPC threads still run, the first " << left[0];

  auto later = pm.QueryInstalled(base::Context::Background(), "alice");
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().Is(base::ErrorKind::Unavailable));
  EXPECT_EQ(later.error().message(), "the platform client has been shut down");
  EXPECT_FALSE(grpc_is_initialized()) << "a refused call starts nothing";
  // Shutting down again finds nothing to do.
  EXPECT_TRUE(pm.Shutdown(base::Context::Background()));
}

}  // namespace
}  // namespace clientserver
