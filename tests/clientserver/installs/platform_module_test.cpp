// The platform client that the service loads on its first platform call: a module that cannot be
// loaded fails every call with an error that names it and why, logged once, and the service goes
// on serving; after the service's shutdown nothing loads it any more. (A module that loads is
// what every install test through the service uses.)
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "base/strings.hpp"
#include "clientserver/installs/lazy_nimbro_package_manager.hpp"
#include "support/api_suite.hpp"
#include "support/standin/package_manager_standin.hpp"
#include "support/temp_dir.hpp"

namespace clientserver {
namespace {

base::Context Bg() {
  return base::Context::Background();
}

TEST(PlatformModule, AModuleThatCannotBeLoadedFailsEveryCallWithTheReason) {
  testsupport::TempDir dir;
  {
    std::ofstream junk(dir.Path("junk.so"));
    junk << "not a shared module\n";
  }
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.Path("missing/store-nimbro-platform.so"), "No such file or directory"},
      {dir.Path("junk.so"), "junk.so"},
  };
  for (const auto& c : cases) {
    lazyNimbroPackageManager pm(nimbropkg::GatewayOptions{.address = "unix:/nonexistent"}, c.path);
    std::vector<base::Error> errors;
    for (int round = 0; round < 2; ++round) {
      errors.push_back(pm.CancelInstall(Bg(), "alice", "t").error());
      errors.push_back(pm.GetInstallTask(Bg(), "alice", "t").error());
      errors.push_back(pm.ListInstallTasks(Bg(), "alice").error());
      errors.push_back(pm.InstallQVB(Bg(), "alice", InstallRequestDTO{}).error());
      errors.push_back(pm.QueryInstalled(Bg(), "alice").error());
    }
    for (const base::Error& e : errors) {
      EXPECT_TRUE(e.Is(base::ErrorKind::Unavailable)) << e.message();
      EXPECT_TRUE(base::StartsWith(e.message(), "load the platform client " + c.path + ": "))
          << e.message();
      EXPECT_NE(e.message().find(c.reason), std::string::npos) << e.message();
      EXPECT_EQ(e.message(), errors.front().message());
    }
  }
}

TEST(PlatformModule, AfterShutdownTheModuleIsNeverLoaded) {
  testsupport::TempDir dir;
  lazyNimbroPackageManager pm(nimbropkg::GatewayOptions{.address = "unix:/nonexistent"},
                              dir.Path("missing/store-nimbro-platform.so"));
  ASSERT_TRUE(pm.Shutdown(Bg()));
  auto got = pm.QueryInstalled(Bg(), "alice");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::Unavailable));
  EXPECT_EQ(got.error().message(), "the platform client has been shut down");
}

TEST(PlatformModule, TheServiceWithoutItsModuleAnswersPlatformRoutesAndGoesOn) {
  // The built program in a directory of its own, without the module beside it.
  testsupport::TempDir dir;
  const std::string program = dir.Path("store-client");
  std::error_code ec;
  std::filesystem::create_hard_link(testsupport::ServiceBinary(), program, ec);
  if (ec) std::filesystem::copy_file(testsupport::ServiceBinary(), program);
  testsupport::Service svc(testsupport::ServiceOptions{.env = {}, .binary = program});
  ASSERT_TRUE(svc.Start()) << svc.Stderr();

  const std::string message =
      "load the platform client " + dir.Path("store-nimbro-platform.so") + ": ";
  for (int i = 0; i < 2; ++i) {
    auto a = testsupport::CallAPI(svc, "alice", "GET", "/installed");
    EXPECT_EQ(a.status, 502) << a.body;
    ASSERT_TRUE(a.json.is_object()) << a.body;
    EXPECT_EQ(a.json.at("error").at("code"), "NIMBRO_SDK_UNAVAILABLE");
    std::string text(a.json.at("error").at("message").as_string());
    EXPECT_TRUE(base::StartsWith(text, message)) << text;
  }
  EXPECT_EQ(svc.Do("GET", "/healthz").status, 200);
  EXPECT_TRUE(svc.Running());
  std::string log = svc.Stderr();
  size_t first = log.find(message);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(message, first + 1), std::string::npos) << "logged once: " << log;
}

TEST(PlatformModule, AServiceStoppedRightAfterItsFirstPlatformCallExitsCleanly) {
  // gRPC's threads start with the first call; a stop that follows at once still finds them
  // starting. The service brings them to rest before it exits (where a sanitizer build checks
  // for leaks), and ends with status 0 every time.
  testsupport::TempDir dir;
  testsupport::PackageManagerStandIn standin({.unix_socket = dir.Path("pm.sock")});
  ASSERT_TRUE(standin.Start());
  for (int round = 0; round < 3; ++round) {
    testsupport::Service svc(
        testsupport::ServiceOptions{.env = {{"NMVAPP_API_GATEWAY_ADDRESS", standin.Target()}}});
    ASSERT_TRUE(svc.Start()) << svc.Stderr();
    auto a = testsupport::CallAPI(svc, "alice", "GET", "/installed");
    EXPECT_EQ(a.status, 200) << a.body;
    svc.Signal(SIGTERM);
    auto code = svc.Wait();
    ASSERT_TRUE(code.has_value()) << svc.Stderr();
    EXPECT_EQ(*code, 0) << "round " << round << ": " << svc.Stderr();
  }
}

}  // namespace
}  // namespace clientserver
