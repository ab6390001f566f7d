// A real SQLite file in a temporary directory with the client tables, and an entity client.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "base/time.hpp"
#include "base/try.hpp"
#include "ent/client.hpp"
#include "ent/schema/ddl.hpp"
#include "support/temp_dir.hpp"

namespace ent::testing {

// Builds the client tables and their indexes from the schema declarations in a fresh database
// file, then hands tests an entity client over a small connection pool. MakeSource and MakeApp
// insert rows through that client; an app needs the ID of a stored source, because the connections
// enforce foreign keys. StopClock has to run before AdvanceClock, which only moves the stored
// instant that the installed clock callback reads. CountStatements hangs a counter on the pooled
// connection and shares it with the test through statements_.
class EntTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite::PoolOptions opts;
    opts.uri = "file:" + dir_.Path("client.db");
    opts.max_open = MaxOpen();
    opts.max_idle = MaxOpen();
    opts.pragmas = {"busy_timeout(10000)", "foreign_keys(1)", "journal_mode(WAL)",
                    "synchronous(NORMAL)"};
    pool_ = sqlite::Pool::Create(opts);
    client_ = std::make_unique<Client>(Client::New(pool_));
    // Everything runs on one leased connection. TRY leaves the lambda at the first script that
    // fails, and that status is what the assertion below reports.
    auto st = client_->driver()->Run(ctx_, [](sqlite::Connection& c) -> base::Status {
      for (const schema::Table* t : ClientTables()) {
        TRY(c.ExecScript(schema::CreateTableSQL(*t)));
        for (const auto& ix : schema::AllIndexes(*t)) {
          TRY(c.ExecScript(schema::CreateIndexSQL(*t, ix)));
        }
      }
      return base::Ok();
    });
    ASSERT_TRUE(st) << st.error().message();
  }
  void TearDown() override {
    // The clock callback set by StopClock captures this fixture, so it must be gone before the
    // fixture is destroyed.
    base::SetClockForTesting(nullptr);
    client_.reset();
    pool_.reset();
  }
  // One connection means that CountStatements traces the same connection the entity calls use. A
  // subclass that raises this gets a trace on just the connection that Run happened to lease.
  virtual int MaxOpen() const { return 1; }

  static std::vector<const schema::Table*> ClientTables() {
    return {&ClientAppUpdatePolicyEntity::Desc().table, &ClientAssetEntity::Desc().table,
            &ClientAssetLinkEntity::Desc().table,       &ClientInstallHistoryEntity::Desc().table,
            &ClientSettingEntity::Desc().table,         &ClientSourceEntity::Desc().table,
            &ClientSourceAppEntity::Desc().table,       &ClientSyncSettingEntity::Desc().table};
  }

  Client& db() { return *client_; }

  // Stops the process clock that the time defaults read at a fixed instant, from which
  // AdvanceClock moves it on; the real clock is back after the test.
  void StopClock() {
    clock_ = std::chrono::system_clock::time_point(std::chrono::seconds(1714557600));
    base::SetClockForTesting([this] { return clock_.load(); });
  }
  void AdvanceClock(std::chrono::nanoseconds d) {
    clock_ = clock_.load() + std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  }

  ClientSource MakeSource(const std::string& user, const std::string& url,
                          const std::string& name = "Store") {
    auto s = db().ClientSource().Create().SetUserID(user).SetName(name).SetURL(url).Save(ctx_);
    EXPECT_TRUE(s) << s.error().message();
    return s.value_or(ClientSource{});
  }
  // The package ID also serves as the slug, so a caller picks one value for both.
  ClientSourceApp MakeApp(int64_t source, const std::string& pkg, const std::string& name) {
    auto a = db().ClientSourceApp()
                 .Create()
                 .SetSourceID(source)
                 .SetPackageID(pkg)
                 .SetName(name)
                 .SetSlug(pkg)
                 .Save(ctx_);
    EXPECT_TRUE(a) << a.error().message();
    // A failed save is recorded above without stopping the test, which goes on with an empty
    // entity.
    return a.value_or(ClientSourceApp{});
  }

  // Counts the statements the (single) pooled connection runs while counting is on.
  void CountStatements(bool on) {
    auto st = client_->driver()->Run(ctx_, [&](sqlite::Connection& c) -> base::Status {
      if (on) {
        // SQLite takes a plain function pointer here, so the lambda cannot capture; the counter's
        // address travels as the last argument and comes back as the callback's second parameter.
        sqlite3_trace_v2(
            c.raw(), SQLITE_TRACE_STMT,
            [](unsigned, void* n, void*, void*) -> int {
              ++*static_cast<std::atomic<int>*>(n);
              return 0;
            },
            &statements_);
      } else {
        sqlite3_trace_v2(c.raw(), 0, nullptr, nullptr);
      }
      return base::Ok();
    });
    ASSERT_TRUE(st);
    // The count is cleared when counting stops as well as when it starts, so read statements_
    // before calling this with false.
    statements_ = 0;
  }

  base::Context ctx_ = base::Context::Background();
  // Declared before the pool so that the directory is destroyed after it.
  testsupport::TempDir dir_;
  std::shared_ptr<sqlite::Pool> pool_;
  std::unique_ptr<Client> client_;
  std::atomic<int> statements_{0};
  std::atomic<std::chrono::system_clock::time_point> clock_{};
};

}  // namespace ent::testing
