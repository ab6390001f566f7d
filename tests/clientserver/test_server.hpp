// A service assembled in-process over a database file in a test's directory, sign-in off.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "clientserver/frame/config.hpp"
#include "clientserver/server.hpp"
#include "support/temp_dir.hpp"

namespace clientserver::testing {

inline base::Result<std::shared_ptr<Server>> NewTestServer(const testsupport::TempDir& dir,
                                                           ServerOptions options = {}) {
  Config cfg;
  cfg.DBDSN = dir.Path("client.db");
  cfg.DBMaxOpenConns = 1;
  cfg.DBMaxIdleConns = 1;
  cfg.SessionSecret = "in-process test";
  return Server::New(cfg, std::move(options));
}

// A test over one in-process service and its database, closed after the test.
class InProcessServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = NewTestServer(dir_);
    ASSERT_TRUE(s) << s.error().message();
    s_ = *s;
  }
  void TearDown() override {
    if (s_) (void)s_->CloseContext(base::Context::Background());
  }

  testsupport::TempDir dir_;
  base::Context ctx_ = base::Context::Background();
  std::shared_ptr<Server> s_;
};

}  // namespace clientserver::testing
