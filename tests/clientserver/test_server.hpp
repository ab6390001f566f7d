// A service assembled in-process over a database file in a test's directory, sign-in off.
#pragma once

#include <memory>

#include "clientserver/frame/config.hpp"
#include "clientserver/server.hpp"
#include "support/temp_dir.hpp"

namespace clientserver::testing {

inline base::Result<std::shared_ptr<Server>> NewTestServer(const testsupport::TempDir& dir) {
  Config cfg;
  cfg.DBDSN = dir.Path("client.db");
  cfg.DBMaxOpenConns = 1;
  cfg.DBMaxIdleConns = 1;
  cfg.SessionSecret = "in-process test";
  return Server::New(cfg);
}

}  // namespace clientserver::testing
