// The frame of the installs API suites: the built service started once per suite, its platform
// gateway pointed at a gRPC stand-in package manager in this process, and its database opened
// beside it for preparing rows and reading what the service wrote.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <memory>
#include <string>

#include "ent/client.hpp"
#include "support/api_suite.hpp"
#include "support/service_db.hpp"
#include "support/standin/package_manager_standin.hpp"
#include "support/temp_dir.hpp"

namespace installs_test {

namespace js = boost::json;
namespace pmpb = testsupport::pmpb;
using Answer = testsupport::APIAnswer;

class InstallsSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    standin_ = new testsupport::PackageManagerStandIn({.unix_socket = dir_->Path("pm.sock")});
    ASSERT_TRUE(standin_->Start());
    testsupport::ServiceOptions o;
    o.env["NMVAPP_API_GATEWAY_ADDRESS"] = standin_->Target();
    svc_ = new testsupport::Service(o);
    ASSERT_TRUE(svc_->Start()) << svc_->Stderr();
    store_ = new testsupport::ServiceDB(svc_->DatabasePath());
  }
  static void TearDownTestSuite() {
    delete store_;
    delete svc_;
    delete standin_;
    delete dir_;
  }
  void SetUp() override {
    // Every test starts from the stand-in's default answers and an empty platform.
    standin_->OnInstall(nullptr);
    standin_->OnQueryApplication(nullptr);
    standin_->OnQueryPendingTask(nullptr);
    standin_->OnCancel(nullptr);
    standin_->SetInstalled({});
    standin_->SetPendingTasks({});
    standin_->Rearm();
  }

  static Answer Call(const std::string& user, std::string method, const std::string& path,
                     std::string body = "") {
    return testsupport::CallAPI(*svc_, user, std::move(method), path, std::move(body));
  }
  static void ExpectError(const Answer& a, int status, std::string_view code,
                          std::string_view message) {
    testsupport::ExpectAPIError(a, status, code, message);
  }
  static ent::Client& db() { return store_->db(); }
  static const base::Context& ctx() { return store_->ctx; }

  static inline testsupport::TempDir* dir_ = nullptr;
  static inline testsupport::PackageManagerStandIn* standin_ = nullptr;
  static inline testsupport::Service* svc_ = nullptr;
  static inline testsupport::ServiceDB* store_ = nullptr;
};

inline pmpb::AppInfo InstalledApp(std::string id, std::string version) {
  pmpb::AppInfo a;
  a.set_appid(std::move(id));
  if (!version.empty()) a.set_version(std::move(version));
  a.set_status(pmpb::Installed);
  a.set_instance_status(pmpb::Status_Running);
  return a;
}

}  // namespace installs_test
