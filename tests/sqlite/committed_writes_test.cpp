// The process's count of committed writes, on a real file in WAL mode: it grows after the call
// that commits, whichever call that is, and never for reads or rollbacks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sqlite/connection.hpp"
#include "support/temp_dir.hpp"

namespace {

// Every test starts with a new file database in WAL mode that holds an empty table t.
class CommittedWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sqlite::Connection::Open("file:" + dir_.Path("count.db"),
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened) << opened.error().message();
    conn_ = std::move(*opened);
    ASSERT_TRUE(conn_->ExecScript("PRAGMA journal_mode=WAL; CREATE TABLE t(v INTEGER);"));
  }

  // A failed ASSERT here leaves only this helper: the failure is recorded and the calling case
  // goes on.
  void Run(const std::string& sql) {
    auto done = conn_->Exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message();
  }

  // Declared before the connection, so the connection is closed before the directory goes away.
  testsupport::TempDir dir_;
  std::unique_ptr<sqlite::Connection> conn_;
  // The count just before the running case; a member so that a case can also compare with it
  // halfway through.
  uint64_t before_ = 0;
};

TEST_F(CommittedWrites, GrowOncePerWriteTransactionAfterItsCommit) {
  struct Case {
    std::string what;
    std::function<void()> run;
    uint64_t grows;
  };
  // The cases run in order on one table, and the last one needs the rows left by the others. By
  // then t holds 2, 3, 4 and 6: the 1 was updated to 2, 2 and 3 to 3 and 4, and 5 to 6.
  const Case cases[] = {
      {"a write of its own", [&] { Run("INSERT INTO t VALUES (1)"); }, 1},
      {"a read", [&] { Run("SELECT count(*) FROM t"); }, 0},
      {"a write that changes no row", [&] { Run("DELETE FROM t WHERE v = 99"); }, 1},
      {"a script of two writes, counted once it has run",
       [&] {
         ASSERT_TRUE(conn_->ExecScript("INSERT INTO t VALUES (2); INSERT INTO t VALUES (3);"));
       },
       1},
      {"a rolled back transaction",
       [&] {
         Run("BEGIN");
         Run("INSERT INTO t VALUES (4)");
         Run("ROLLBACK");
       },
       0},
      {"a transaction of two writes, counted at its commit",
       [&] {
         Run("BEGIN");
         Run("INSERT INTO t VALUES (5)");
         Run("UPDATE t SET v = v + 1");
         EXPECT_EQ(sqlite::CommittedWrites(), before_) << "not before the commit";
         Run("COMMIT");
       },
       1},
      {"a write whose rows are not all read: it commits when released",
       [&] {
         auto st = conn_->Prepare("INSERT INTO t SELECT v FROM t RETURNING v");
         ASSERT_TRUE(st);
         // Reads one of the four returned rows. The statement is released when the lambda returns,
         // so the commit comes before the loop compares the counts.
         auto row = st->Step();
         ASSERT_TRUE(row && *row);
       },
       1},
  };
  for (const Case& c : cases) {
    before_ = sqlite::CommittedWrites();
    c.run();
    EXPECT_EQ(sqlite::CommittedWrites() - before_, c.grows) << c.what;
  }
}

}  // namespace
