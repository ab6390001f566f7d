// The running service's database file, opened by a test as a second writer, to prepare rows and
// inspect what the service stored.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ent/client.hpp"

namespace testsupport {

class ServiceDB {
 public:
  explicit ServiceDB(const std::string& path) {
    sqlite::PoolOptions opts;
    opts.uri = "file:" + path;
    opts.pragmas = {"busy_timeout(10000)", "foreign_keys(1)"};
    pool_ = sqlite::Pool::Create(opts);
    db_ = std::make_unique<ent::Client>(ent::Client::New(pool_));
  }
  ~ServiceDB() {
    db_.reset();
    if (pool_) (void)pool_->Close();
  }
  ServiceDB(const ServiceDB&) = delete;
  ServiceDB& operator=(const ServiceDB&) = delete;

  ent::Client& db() { return *db_; }
  // Runs SQL text (for example a trigger that makes the service's next write fail).
  void Exec(const std::string& sql) {
    auto st = db_->driver()->Run(ctx, [&](sqlite::Connection& c) { return c.ExecScript(sql); });
    ASSERT_TRUE(st) << sql << ": " << st.error().message();
  }

  base::Context ctx = base::Context::Background();

 protected:
  std::shared_ptr<sqlite::Pool> pool_;
  std::unique_ptr<ent::Client> db_;
};

}  // namespace testsupport
