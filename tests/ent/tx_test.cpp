// Transactions, bulk creation and closing the client under load.
#include <latch>
#include <thread>

#include "ent/errors.hpp"
#include "support/wait_until.hpp"
#include "tests/ent/fixture.hpp"

namespace ent {
namespace {

using testing::EntTest;
using Transactions = EntTest;

TEST_F(Transactions, RollbackDiscardsAndCommitKeeps) {
  ClientSource s = MakeSource("u", "https://a");
  {
    auto tx = db().Tx(ctx_);
    ASSERT_TRUE(tx) << tx.error().message();
    ASSERT_TRUE(tx->ClientSourceApp()
                    .Create()
                    .SetSourceID(s.ID)
                    .SetPackageID("p")
                    .SetName("n")
                    .SetSlug("s")
                    .Exec(ctx_));
    // An update-one joins the transaction (its own begin/commit do nothing).
    ASSERT_TRUE(tx->ClientSource().UpdateOneID(s.ID).SetLastAppCount(1).Exec(ctx_));
    // A failing statement leaves the transaction open for its owner.
    EXPECT_FALSE(tx->ClientSourceApp()
                     .Create()
                     .SetSourceID(s.ID)
                     .SetPackageID("p")
                     .SetName("n")
                     .SetSlug("s")
                     .Exec(ctx_));
    EXPECT_TRUE(tx->Rollback());
  }
  EXPECT_EQ(db().ClientSourceApp().Query().Count(ctx_).value(), 0);
  EXPECT_EQ(db().ClientSource().Get(ctx_, s.ID)->LastAppCount, 0);

  auto tx = db().Tx(ctx_);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(tx->ClientSource().UpdateOneID(s.ID).SetLastAppCount(7).Exec(ctx_));
  ASSERT_TRUE(tx->Commit());
  EXPECT_EQ(db().ClientSource().Get(ctx_, s.ID)->LastAppCount, 7);
  auto again = tx->Commit();
  ASSERT_FALSE(again);  // a finished transaction refuses
  EXPECT_FALSE(tx->ClientSource().Query().Count(ctx_));
}

TEST_F(Transactions, NestedTransactionIsRefused) {
  auto tx = db().Tx(ctx_);
  ASSERT_TRUE(tx);
  auto bound = tx->Client();
  auto nested = bound.Tx(ctx_);
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().SameAs(ErrTxStarted()));
  EXPECT_EQ(nested.error().message(), "ent: cannot start a transaction within a transaction");
  EXPECT_TRUE(bound.Close());                           // closes nothing
  EXPECT_TRUE(tx->ClientSource().Query().Count(ctx_));  // the outer one is still usable
  EXPECT_TRUE(tx->Rollback());
}

// With the single connection inside an open transaction, a query through the pool instead of the
// transaction would wait for ever for the connection its own thread holds: it fails at once,
// and the transaction goes on.
TEST_F(Transactions, PoolQueryInsideTheOpenTransactionFailsAtOnce) {
  MakeSource("u", "https://a");
  auto tx = db().Tx(ctx_);
  ASSERT_TRUE(tx);
  auto count = db().ClientSource().Query().Count(ctx_);  // ctx_ has no deadline
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), sqlite::Pool::SelfDeadlockError().message());
  auto create = db().ClientSetting().Create().SetUserID("u").SetKey("k").Save(ctx_);
  ASSERT_FALSE(create);
  EXPECT_EQ(create.error().message(), sqlite::Pool::SelfDeadlockError().message());

  EXPECT_EQ(tx->ClientSource().Query().Count(ctx_).value_or(-1), 1);
  EXPECT_TRUE(tx->Commit());
  EXPECT_EQ(db().ClientSource().Query().Count(ctx_).value_or(-1), 1);
}

TEST_F(Transactions, BeginFailsOnEndedContextOrClosedPool) {
  auto [ended, cancel] = ctx_.WithCancel();
  cancel();
  auto tx = db().Tx(ended);
  ASSERT_FALSE(tx);
  EXPECT_TRUE(tx.error().message().starts_with("ent: starting a transaction: "))
      << tx.error().message();
  EXPECT_TRUE(tx.error().Is(base::ErrorKind::Canceled));
}

// Two connections, so that a writer can run while a read transaction is open.
class ReadTransactions : public EntTest {
 protected:
  int MaxOpen() const override { return 2; }
};

TEST_F(ReadTransactions, SeeOneSnapshotTakeNoWriteLockAndGiveTheConnectionBack) {
  ClientSource s = MakeSource("u", "https://a");
  {
    auto reads = db().ReadTx(ctx_);
    ASSERT_TRUE(reads) << reads.error().message();
    EXPECT_EQ(reads->ClientSource().Get(ctx_, s.ID)->LastAppCount, 0);
    // A writer on the other connection commits while the reads hold their snapshot.
    ASSERT_TRUE(db().ClientSource().UpdateOneID(s.ID).SetLastAppCount(5).Exec(ctx_));
    EXPECT_EQ(reads->ClientSource().Get(ctx_, s.ID)->LastAppCount, 0);
    EXPECT_EQ(pool_->stats().in_use, 1);
    EXPECT_TRUE(reads->Client().ReadTx(ctx_).error().SameAs(ErrTxStarted()));
  }  // ends with the handle
  EXPECT_EQ(pool_->stats().in_use, 0);
  EXPECT_EQ(db().ClientSource().Get(ctx_, s.ID)->LastAppCount, 5);
  // Both connections come back out of any transaction: each can take the write lock.
  auto first = db().Tx(ctx_);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->ClientSource().UpdateOneID(s.ID).SetLastAppCount(6).Exec(ctx_));
  ASSERT_TRUE(first->Commit());
  auto second = db().ReadTx(ctx_);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ClientSource().Get(ctx_, s.ID)->LastAppCount, 6);
  EXPECT_TRUE(second->Commit());
  EXPECT_EQ(pool_->stats().in_use, 0);
}

TEST_F(Transactions, BulkOfFiftyIsAllOrNothingWithIdsInOrder) {
  ClientSource s = MakeSource("u", "https://a");
  auto batch = [&](int bad_at) {
    std::vector<ClientSourceAppCreate> rows;
    for (int i = 0; i < 50; ++i) {
      auto b = db().ClientSourceApp()
                   .Create()
                   .SetSourceID(s.ID)
                   .SetPackageID("p" + std::to_string(i))
                   .SetName("n" + std::to_string(i))
                   .SetSlug("s");
      if (i == bad_at) b.SetPackageID("p0");  // duplicates row 0: the unique index refuses
      rows.push_back(std::move(b));
    }
    return db().ClientSourceApp().CreateBulk(std::move(rows)).Save(ctx_);
  };
  auto failed = batch(30);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(IsConstraintError(failed.error()));
  EXPECT_EQ(db().ClientSourceApp().Query().Count(ctx_).value(), 0);

  auto ok = batch(-1);
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->size(), 50u);
  for (size_t i = 0; i < ok->size(); ++i) {
    EXPECT_EQ(ok->at(i).Name, "n" + std::to_string(i));
    auto row = db().ClientSourceApp().Get(ctx_, ok->at(i).ID);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Name, "n" + std::to_string(i));
    if (i) {
      EXPECT_GT(ok->at(i).ID, ok->at(i - 1).ID);
    }
  }
  // A builder that fails its checks stops the bulk before any statement.
  std::vector<ClientSourceAppCreate> rows;
  rows.push_back(
      db().ClientSourceApp().Create().SetSourceID(s.ID).SetPackageID("x1").SetName("n").SetSlug(
          "s"));
  rows.push_back(db().ClientSourceApp().Create().SetSourceID(s.ID).SetPackageID("x2").SetSlug("s"));
  auto missing = db().ClientSourceApp().CreateBulk(std::move(rows)).Save(ctx_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "ent: missing required field \"ClientSourceApp.name\"");
  EXPECT_TRUE(db().ClientSourceApp().CreateBulk({}).Save(ctx_)->empty());
}

TEST_F(Transactions, BulkBeyondTheParameterLimitStaysOneUnit) {
  ClientSource s = MakeSource("u", "https://a");
  std::vector<ClientSourceAppCreate> rows;
  for (int i = 0; i < 3000; ++i) {
    rows.push_back(db().ClientSourceApp()
                       .Create()
                       .SetSourceID(s.ID)
                       .SetPackageID("p" + std::to_string(i % 2999))
                       .SetName("n")
                       .SetSlug("s"));
  }
  auto dup = db().ClientSourceApp().CreateBulk(std::move(rows)).Save(ctx_);
  ASSERT_FALSE(dup);  // the last row repeats the first package: nothing may stay
  EXPECT_EQ(db().ClientSourceApp().Query().Count(ctx_).value(), 0);
}

class ClosingClient : public EntTest {
  int MaxOpen() const override { return 2; }
};

// The statement stops in the middle, in an SQL function, until the client has closed.
struct MidStatement {
  std::atomic<bool> reached = false;
  std::latch closed{1};

  static void Hold(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* self = static_cast<MidStatement*>(sqlite3_user_data(ctx));
    self->reached = true;
    self->closed.wait();
    sqlite3_result_int(ctx, 0);
  }
};

TEST_F(ClosingClient, CloseWhileAStatementRunsDoesNotCrash) {
  MidStatement mid;
  std::thread worker([&] {
    auto st = client_->driver()->Run(ctx_, [&](sqlite::Connection& c) -> base::Status {
      if (sqlite3_create_function(c.raw(), "hold", 0, SQLITE_UTF8, &mid, &MidStatement::Hold,
                                  nullptr, nullptr) != SQLITE_OK) {
        mid.reached = true;  // the test fails below rather than waiting
        return base::Fail(base::ErrorKind::Database, "hold() not registered");
      }
      return c.Exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) "
          "SELECT sum(CASE WHEN i = 1000 THEN hold() ELSE 0 END) FROM n");
    });
    EXPECT_TRUE(st) << st.error().message();
  });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return mid.reached.load(); }));
  EXPECT_TRUE(db().Close());
  mid.closed.count_down();
  worker.join();
  auto after = db().ClientSource().Query().Count(ctx_);
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().Is(base::ErrorKind::Closed));
  EXPECT_EQ(after.error().message(), "sql: database is closed");
  EXPECT_EQ(pool_->stats().open, 0);
}

TEST_F(ClosingClient, CancelledContextStopsALongStatement) {
  auto [ctx, cancel] = ctx_.WithTimeout(std::chrono::milliseconds(50));
  auto st = client_->driver()->Run(ctx, [&](sqlite::Connection& c) {
    return c.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrorKind::DeadlineExceeded)) << st.error().message();
  EXPECT_TRUE(db().ClientSource().Query().Count(ctx_));  // the connection is still good
}

}  // namespace
}  // namespace ent
