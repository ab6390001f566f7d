// The service in the test's own process over a database file in a temporary folder, with a
// catalogue peer whose answers carry an entity tag of their body (and "not modified" when asked
// with it), so that a test can step in on the service's connections while a save runs and can
// close and start the service again over the same file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.hpp"
#include "clientserver/frame/config.hpp"
#include "clientserver/server.hpp"
#include "sqlite/pool.hpp"
#include "support/http_peer.hpp"
#include "support/response_recorder.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "tests/clientserver/sync/in_process.hpp"
#include "tests/clientserver/sync/sync_fixture.hpp"
#include "timingwheel/ticker.hpp"

namespace synctest {

// What the test does inside the statement with which the service writes a row: an SQL function
// that a temporary trigger of the service's connection calls.
struct Intercept {
  std::mutex mu;
  std::function<void()> fn = [] {};

  void Set(std::function<void()> f) {
    std::lock_guard lock(mu);
    fn = std::move(f);
  }
  static void Call(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* self = static_cast<Intercept*>(sqlite3_user_data(ctx));
    std::function<void()> f;
    {
      std::lock_guard lock(self->mu);
      f = self->fn;
    }
    f();
    sqlite3_result_null(ctx);
  }
};

// A gate that a held statement waits at until the test opens it.
class Gate {
 public:
  void Arrive() {
    std::unique_lock lock(mu_);
    arrived_ = true;
    cv_.notify_all();
  }
  bool WaitArrived() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, testsupport::kWaitLimit, [&] { return arrived_; });
  }
  // Waits until the test opens the gate or `until` ends.
  void Hold(const base::Context& until = base::Context::Background()) {
    auto wake = until.OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, testsupport::kWaitLimit, [&] { return open_ || until.Done(); });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool arrived_ = false, open_ = false;
};

class InProcessService : public ::testing::Test {
 protected:
  // Connections of the service's pool (each save holds one while it writes).
  explicit InProcessService(int connections = 1) : connections_(connections) {}

  void SetUp() override {
    peer_.Handle(
        "GET", "/feeds/*", [this](const testsupport::PeerRequest& r, testsupport::PeerResponse& w) {
          std::lock_guard lock(mu_);
          const std::string& body = feeds_[r.path];
          const std::string tag = TagOf(body);
          w.SetHeader("ETag", tag);
          if (r.Header("If-None-Match") == tag) {
            w.status = 304;
            return;
          }
          w.body = body;
        });
    peer_.Start();
    Start();
    store_ = std::make_unique<Store>(dir_.Path("client.db"));
  }
  void TearDown() override { Close(); }

  void Start() {
    clientserver::Config cfg;
    cfg.DBDSN = dir_.Path("client.db");
    cfg.DBMaxOpenConns = connections_;
    cfg.DBMaxIdleConns = connections_;
    cfg.SessionSecret = "in-process test";
    // No automatic sync comes in between: the scheduler's clock ticks only when told.
    auto s = clientserver::Server::New(
        cfg, {.schedulerTicker = std::make_shared<timingwheel::ManualTicker>()});
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }
  void Close() {
    if (!server_) return;
    (void)server_->CloseContext(base::Context::Background());
    server_.reset();
  }
  void Restart() {
    Close();
    Start();
  }

  // Runs SQL on one of the service's connections (temporary triggers live there only).
  void OnServiceConnection(const std::string& sql) {
    auto lease = server_->sqlDB->Acquire(base::Context::Background());
    ASSERT_TRUE(lease) << lease.error().message();
    ASSERT_TRUE((*lease)->ExecScript(sql)) << sql;
  }
  // Has intercept_ run inside each insert of a row into the table, until the service closes
  // (a service of one connection).
  void InterceptInserts(const std::string& table) {
    {
      auto lease = server_->sqlDB->Acquire(base::Context::Background());
      ASSERT_TRUE(lease) << lease.error().message();
      ASSERT_EQ(
          sqlite3_create_function_v2((*lease)->raw(), "intercept", 0, SQLITE_UTF8, &intercept_,
                                     &Intercept::Call, nullptr, nullptr, nullptr),
          SQLITE_OK);
    }
    OnServiceConnection("CREATE TEMP TRIGGER intercept BEFORE INSERT ON main." + table +
                        " BEGIN SELECT intercept(); END;");
  }

  // The entity tag with which the peer answers a body.
  static std::string TagOf(const std::string& body) {
    return "\"" + std::to_string(std::hash<std::string>{}(body)) + "\"";
  }
  void Serve(const std::string& path, std::string body) {
    std::lock_guard lock(mu_);
    feeds_[path] = std::move(body);
  }
  int64_t AddSource(const std::string& user, const std::string& path) {
    return AddSourceRow(*server_, user, peer_.URL(path));
  }
  testsupport::ResponseRecorder Call(const std::string& user, const std::string& method,
                                     const std::string& path) {
    return CallRoute(*server_, user, method, path);
  }
  testsupport::ResponseRecorder Sync(const std::string& user, int64_t id) {
    return Call(user, "POST", "/sources/" + std::to_string(id) + "/sync");
  }
  testsupport::ResponseRecorder Delete(const std::string& user, int64_t id) {
    return Call(user, "DELETE", "/sources/" + std::to_string(id));
  }

  const int connections_;
  testsupport::TempDir dir_;
  Intercept intercept_;  // outlives every connection that calls it
  std::mutex mu_;
  std::map<std::string, std::string> feeds_;
  testsupport::HttpPeer peer_;  // stopped before what its handlers use goes
  std::shared_ptr<clientserver::Server> server_;
  std::unique_ptr<Store> store_;
};

}  // namespace synctest
