#include "sqlite/pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using sqlite::Pool;
using sqlite::PoolOptions;

base::Context Background() {
  return base::Context::Background();
}

// One shared in-memory database per call.
std::string MemoryURI() {
  static std::atomic<int> next{0};
  return "file:/sqlite-pool-test-" + std::to_string(++next) + "?vfs=memdb";
}

int64_t QueryInt(sqlite::Connection& conn, const std::string& sql) {
  auto stmt = conn.Prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().message();
  if (!stmt) return -1;
  auto row = stmt->Step();
  EXPECT_TRUE(row && *row);
  return (row && *row) ? stmt->ColumnInt(0) : -1;
}

// A lease taken on another thread. A caller that waits while holding every connection itself is
// refused at once (see WaitingForAConnectionOnlyThisThreadHoldsFailsAtOnce); the waits tested
// here are for connections that another thread took.
base::Result<sqlite::Lease> AcquireOnAnotherThread(Pool& pool) {
  base::Result<sqlite::Lease> got;
  std::thread([&] { got = pool.Acquire(Background()); }).join();
  return got;
}

class PoolTest : public ::testing::Test {
 protected:
  PoolOptions FileOptions(int max_open, int max_idle) {
    PoolOptions o;
    o.uri = "file:" + dir_.Path("pool.db");
    o.max_open = max_open;
    o.max_idle = max_idle;
    o.pragmas = {"busy_timeout(5000)", "journal_mode(WAL)"};
    return o;
  }
  testsupport::TempDir dir_;
};

TEST_F(PoolTest, OpenAndIdleLimits) {
  auto pool = Pool::Create(FileOptions(2, 1));
  auto a = pool->Acquire(Background());
  auto b = AcquireOnAnotherThread(*pool);
  ASSERT_TRUE(a && b);
  EXPECT_NE(&**a, &**b);
  EXPECT_EQ(pool->stats().open, 2);
  EXPECT_EQ(pool->stats().in_use, 2);

  // A third caller waits for a free connection until its context ends.
  auto [ctx, cancel] = Background().WithTimeout(50ms);
  auto c = pool->Acquire(ctx);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(base::ErrorKind::DeadlineExceeded)) << c.error().message();

  // Only one of the two is kept idle.
  *a = sqlite::Lease();
  *b = sqlite::Lease();
  EXPECT_EQ(pool->stats().open, 1);
  EXPECT_EQ(pool->stats().idle, 1);
}

TEST_F(PoolTest, NoIdleConnectionsWithMaxIdleZero) {
  auto pool = Pool::Create(FileOptions(2, 0));
  {
    auto a = pool->Acquire(Background());
    ASSERT_TRUE(a);
    EXPECT_TRUE((*a)->Exec("CREATE TABLE t(x)"));
  }
  EXPECT_EQ(pool->stats().open, 0);
  auto b = pool->Acquire(Background());
  ASSERT_TRUE(b);
  EXPECT_EQ(QueryInt(**b, "SELECT count(*) FROM t"), 0);  // a new connection, same file
}

TEST_F(PoolTest, OnlyTheFirstConnectionCreatesTheFileWhenAskedSo) {
  for (auto create : {sqlite::CreateFile::Always, sqlite::CreateFile::FirstOnly}) {
    auto opts = FileOptions(1, 0);  // every lease opens a new connection
    opts.create = create;
    std::filesystem::remove(dir_.Path("pool.db"));
    auto pool = Pool::Create(opts);
    ASSERT_TRUE(pool->Ping(Background()));  // the first connection creates the file
    ASSERT_TRUE(std::filesystem::exists(dir_.Path("pool.db")));
    ASSERT_TRUE(pool->Ping(Background()));

    for (const char* name : {"pool.db", "pool.db-wal", "pool.db-shm"}) {
      std::filesystem::remove(dir_.Path(name));
    }
    auto later = pool->Acquire(Background());
    if (create == sqlite::CreateFile::Always) {
      EXPECT_TRUE(later);
      EXPECT_TRUE(std::filesystem::exists(dir_.Path("pool.db")));
    } else {
      ASSERT_FALSE(later);
      EXPECT_NE(later.error().message().find("unable to open"), std::string::npos)
          << later.error().message();
      EXPECT_FALSE(std::filesystem::exists(dir_.Path("pool.db")));
      EXPECT_EQ(pool->stats().open, 0);  // the failed open freed its slot
    }
  }
}

TEST_F(PoolTest, PragmasAndSetUpRunOnEveryNewConnection) {
  auto opts = FileOptions(2, 2);
  opts.pragmas = {"busy_timeout(1234)", "foreign_keys(1)"};
  std::atomic<int> setups{0};
  opts.on_connect = [&](sqlite::Connection& conn) -> base::Status {
    ++setups;
    EXPECT_EQ(QueryInt(conn, "PRAGMA busy_timeout"), 1234);  // pragmas ran first
    return base::Ok();
  };
  auto pool = Pool::Create(opts);
  auto a = pool->Acquire(Background());
  auto b = pool->Acquire(Background());
  ASSERT_TRUE(a && b);
  for (auto* lease : {&*a, &*b}) {
    EXPECT_EQ(QueryInt(**lease, "PRAGMA busy_timeout"), 1234);
    EXPECT_EQ(QueryInt(**lease, "PRAGMA foreign_keys"), 1);
  }
  EXPECT_EQ(setups, 2);
}

// A lease under WithoutFileMap reads without the map; the same connection lent afterwards under
// any other context has the limit it was opened with again.
TEST_F(PoolTest, FileMapIsOffOnlyUnderWithoutFileMap) {
  auto opts = FileOptions(1, 1);
  opts.pragmas.push_back("mmap_size(1048576)");
  auto pool = Pool::Create(opts);
  for (bool without : {false, true, true, false}) {
    auto ctx = without ? sqlite::WithoutFileMap(Background()) : Background();
    auto lease = pool->Acquire(ctx);
    ASSERT_TRUE(lease) << lease.error().message();
    EXPECT_EQ(QueryInt(**lease, "PRAGMA mmap_size"), without ? 0 : 1048576) << without;
    EXPECT_EQ(QueryInt(**lease, "SELECT count(*) FROM sqlite_schema"), 0);
  }
  EXPECT_EQ(pool->stats().open, 1);  // one connection, switched back and forth
}

TEST_F(PoolTest, FailingPragmaFailsTheConnectionAndFreesItsSlot) {
  auto opts = FileOptions(1, 1);
  opts.pragmas = {"busy_timeout(10)", "no such pragma text"};
  auto pool = Pool::Create(opts);
  for (int i = 0; i < 2; ++i) {
    auto a = pool->Acquire(Background());
    ASSERT_FALSE(a);
    EXPECT_TRUE(a.error().Is(base::ErrorKind::Database)) << a.error().message();
    EXPECT_EQ(pool->stats().open, 0);
  }
  EXPECT_FALSE(pool->Ping(Background()));
}

TEST_F(PoolTest, WaiterGetsTheReturnedConnection) {
  auto pool = Pool::Create(FileOptions(1, 1));
  auto held = AcquireOnAnotherThread(*pool);
  ASSERT_TRUE(held);
  sqlite::Connection* conn = &**held;
  // Returned once this thread is seen waiting for it.
  std::thread giver([&] {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return pool->stats().waiting == 1; }));
    *held = sqlite::Lease();
  });
  auto got = pool->Acquire(Background());  // no deadline: waits for the return
  giver.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(&**got, conn);
}

// Waiters are served in arrival order, whether what frees up is the connection itself or, after
// a discard, its slot. A caller that arrives while they wait may take what freed up before the
// waking first waiter gets to it (that waiter is then handed the next one), so it is served at
// some place among them, and the queued ones keep their order.
TEST_F(PoolTest, WaitersAreServedInArrivalOrder) {
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "slot of a discarded connection" : "returned connection");
    auto pool = Pool::Create(FileOptions(1, 1));
    // Held by this thread, whose id no waiter's thread can have.
    auto held = pool->Acquire(Background());
    ASSERT_TRUE(held);
    std::mutex mu;
    std::vector<std::string> order;
    std::vector<std::thread> waiters;
    auto wait_as = [&](std::string name) {
      waiters.emplace_back([&, name] {
        auto lease = pool->Acquire(Background());
        ASSERT_TRUE(lease) << lease.error().message();
        std::lock_guard lock(mu);
        order.push_back(name);
      });
    };
    for (const char* name : {"first", "second", "third"}) {
      int queued = pool->stats().waiting;
      wait_as(name);
      EXPECT_TRUE(testsupport::WaitUntil([&] { return pool->stats().waiting == queued + 1; }));
    }
    if (discard) {
      held->Discard();
    } else {
      *held = sqlite::Lease();
    }
    wait_as("late");  // arrives after the return, while the three wait
    for (auto& t : waiters) t.join();
    std::vector<std::string> queued;
    std::copy_if(order.begin(), order.end(), std::back_inserter(queued),
                 [](const std::string& name) { return name != "late"; });
    EXPECT_EQ(queued, (std::vector<std::string>{"first", "second", "third"}));
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(pool->stats().waiting, 0);
    EXPECT_EQ(pool->stats().in_use, 0);
  }
}

// A running caller that overtakes the waking first waiter does so once: the next connection that
// frees up is handed to that waiter, so the caller's second try waits behind it.
TEST_F(PoolTest, AWaiterIsOvertakenAtMostOnce) {
  auto pool = Pool::Create(FileOptions(1, 1));
  auto held = pool->Acquire(Background());
  ASSERT_TRUE(held);
  std::atomic<bool> served = false;
  std::thread waiter([&] {
    auto lease = pool->Acquire(Background());
    ASSERT_TRUE(lease) << lease.error().message();
    served = true;
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return pool->stats().waiting == 1; }));
  for (int round = 0; round < 2; ++round) {
    *held = sqlite::Lease();
    held = pool->Acquire(Background());  // ahead of the waking waiter, or behind it
    ASSERT_TRUE(held) << held.error().message();
  }
  bool served_first = served;
  *held = sqlite::Lease();
  waiter.join();
  EXPECT_TRUE(served_first);
}

// A thread that holds every connection the pool may open gets none by waiting: it fails at once
// (under a context without deadline, which would otherwise wait for ever). Held by another
// thread, the same connection is waited for as usual.
TEST_F(PoolTest, WaitingForAConnectionOnlyThisThreadHoldsFailsAtOnce) {
  for (int max_open : {1, 2}) {
    SCOPED_TRACE(max_open);
    auto pool = Pool::Create(FileOptions(max_open, max_open));
    std::vector<sqlite::Lease> held;
    for (int i = 0; i < max_open; ++i) {
      auto lease = pool->Acquire(Background());
      ASSERT_TRUE(lease) << lease.error().message();
      held.push_back(std::move(*lease));
    }
    auto again = pool->Acquire(Background());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), Pool::SelfDeadlockError().message());

    // One returned: the next call takes it.
    held.pop_back();
    auto next = pool->Acquire(Background());
    ASSERT_TRUE(next) << next.error().message();
  }

  // Another thread's connection is worth waiting for.
  auto pool = Pool::Create(FileOptions(2, 2));
  auto mine = pool->Acquire(Background());
  ASSERT_TRUE(mine);
  std::optional<sqlite::Lease> theirs;
  std::thread other([&] {
    auto lease = pool->Acquire(Background());
    ASSERT_TRUE(lease);
    theirs.emplace(std::move(*lease));
  });
  other.join();
  std::thread giver([&] {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return pool->stats().waiting == 1; }));
    theirs.reset();
  });
  auto got = pool->Acquire(Background());
  giver.join();
  EXPECT_TRUE(got) << got.error().message();
}

TEST_F(PoolTest, CancelWakesAWaiter) {
  auto pool = Pool::Create(FileOptions(1, 1));
  auto held = AcquireOnAnotherThread(*pool);
  ASSERT_TRUE(held);
  auto [ctx, cancel] = Background().WithCancel();
  // Cancels once this thread is seen waiting, not before it asked.
  std::thread canceller([&, cancel = cancel] {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return pool->stats().waiting == 1; }));
    cancel();
  });
  auto got = pool->Acquire(ctx);
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::Canceled));
}

// Many callers at once on a small pool: every one is served and none waits for a wake-up that
// was lost, whether connections come back to the idle list, are discarded (a slot frees up) or
// a caller gives up (its context ends); the idle-time cleaner runs beside them.
TEST_F(PoolTest, ManyWaitersAreAllServed) {
  for (int max_open : {1, 3}) {
    auto opts = FileOptions(max_open, 1);
    opts.max_idle_time = 1h;
    auto pool = Pool::Create(opts);
    constexpr int kThreads = 24, kRounds = 150;
    std::atomic<int> served{0}, canceled{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          if ((t + i) % 17 == 0) {
            // A caller whose context is already over fails at once and passes its turn on.
            auto [ctx, cancel] = Background().WithCancel();
            cancel();
            if (!pool->Acquire(ctx)) ++canceled;
            continue;
          }
          auto lease = pool->Acquire(Background());
          ASSERT_TRUE(lease) << lease.error().message();
          EXPECT_EQ(QueryInt(**lease, "SELECT 1"), 1);
          if (i % 10 == 0) lease->Discard();
          ++served;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(served + canceled, kThreads * kRounds);
    EXPECT_GT(canceled, 0);
    EXPECT_LE(pool->stats().open, max_open);
    EXPECT_EQ(pool->stats().in_use, 0);
  }
}

TEST_F(PoolTest, IdleConnectionsCloseAfterTheIdleTime) {
  auto opts = FileOptions(2, 2);
  opts.max_idle_time = 200ms;
  auto pool = Pool::Create(opts);
  std::chrono::steady_clock::time_point first_created;
  {
    auto a = pool->Acquire(Background());
    ASSERT_TRUE(a);
    first_created = (*a)->created();
  }
  EXPECT_EQ(pool->stats().idle, 1);
  // Closed by the pool itself, without another call.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return pool->stats().open == 0; }));
  auto b = pool->Acquire(Background());
  ASSERT_TRUE(b);
  EXPECT_GT((*b)->created(), first_created);
}

TEST_F(PoolTest, ConnectionsAreReplacedAfterTheirLifetime) {
  auto opts = FileOptions(1, 1);
  opts.max_lifetime = 100ms;
  auto pool = Pool::Create(opts);
  auto a = pool->Acquire(Background());
  ASSERT_TRUE(a);
  auto created = (*a)->created();
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE((*a)->Exec("SELECT 1"));  // a lent connection stays usable past its lifetime
  *a = sqlite::Lease();                 // and is closed when it comes back
  EXPECT_EQ(pool->stats().open, 0);
  auto b = pool->Acquire(Background());
  ASSERT_TRUE(b);
  EXPECT_GT((*b)->created(), created);
}

// The idle time counts from the last return: uses a fifth of it apart keep one connection, also
// once they add up to more than the idle time. A gap that a busy machine stretched past the idle
// time shows nothing, so only the shorter ones are checked.
TEST_F(PoolTest, UsedConnectionsStayWithinTheIdleTime) {
  auto opts = FileOptions(1, 1);
  opts.max_idle_time = 500ms;
  auto pool = Pool::Create(opts);
  std::optional<std::chrono::steady_clock::time_point> created;
  std::chrono::steady_clock::time_point returned;
  int checked = 0;
  for (int i = 0; i < 8; ++i) {
    auto a = pool->Acquire(Background());
    ASSERT_TRUE(a);
    if (created && std::chrono::steady_clock::now() - returned < opts.max_idle_time) {
      EXPECT_EQ((*a)->created(), *created) << "replaced after use " << i;
      ++checked;
    }
    created = (*a)->created();
    returned = std::chrono::steady_clock::now();  // before the return, which starts the idle time
    *a = sqlite::Lease();
    std::this_thread::sleep_for(100ms);
  }
  if (checked == 0) GTEST_SKIP() << "every gap was longer than the idle time";
}

TEST_F(PoolTest, CloseWhileLeased) {
  auto pool = Pool::Create(FileOptions(1, 1));
  auto held = pool->Acquire(Background());
  ASSERT_TRUE(held);
  std::atomic<bool> waiter_done{false};
  base::Result<sqlite::Lease> waited = base::Fail(base::ErrorKind::Unknown, "not run");
  std::thread waiter([&] {
    waited = pool->Acquire(Background());
    waiter_done = true;
  });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return pool->stats().waiting == 1; }));
  EXPECT_FALSE(waiter_done);
  EXPECT_TRUE(pool->Close());
  EXPECT_TRUE(pool->Close());  // idempotent
  waiter.join();               // woken by the close
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message(), "sql: database is closed");

  EXPECT_TRUE((*held)->Exec("CREATE TABLE t(x)"));  // the lent connection finishes its work
  EXPECT_EQ(pool->stats().open, 1);
  *held = sqlite::Lease();
  EXPECT_EQ(pool->stats().open, 0);
  auto after = pool->Acquire(Background());
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().Is(base::ErrorKind::Closed));
  EXPECT_FALSE(pool->Ping(Background()));
}

TEST_F(PoolTest, BrokenOrOpenTransactionConnectionsAreNotReused) {
  auto pool = Pool::Create(FileOptions(1, 1));
  {
    auto a = pool->Acquire(Background());
    ASSERT_TRUE(a);
    a->Discard();
    EXPECT_FALSE(*a);
  }
  EXPECT_EQ(pool->stats().open, 0);
  {
    auto a = pool->Acquire(Background());
    ASSERT_TRUE(a);
    ASSERT_TRUE((*a)->ExecScript("CREATE TABLE t(x); BEGIN; INSERT INTO t VALUES (1)"));
  }
  EXPECT_EQ(pool->stats().open, 0);  // dropped, which rolls the insert back
  auto b = pool->Acquire(Background());
  ASSERT_TRUE(b);
  EXPECT_FALSE((*b)->InTransaction());
  EXPECT_EQ(QueryInt(**b, "SELECT count(*) FROM t"), 0);
}

// An in-memory database shared by the pool's connections lives as long as the pool, whatever
// its limits close; without keep_one_open it is gone with the last connection.
TEST(PoolMemory, KeepOneOpenKeepsTheDatabase) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keep_one_open" : "without keep_one_open");
    PoolOptions o;
    o.uri = MemoryURI();
    o.max_open = 3;
    o.max_idle = 0;
    o.max_idle_time = 10ms;
    o.keep_one_open = keep;
    auto pool = Pool::Create(o);
    {
      auto a = pool->Acquire(Background());
      auto b = pool->Acquire(Background());
      ASSERT_TRUE(a && b);
      ASSERT_TRUE((*a)->ExecScript("CREATE TABLE t(x); INSERT INTO t VALUES (1)"));
      EXPECT_EQ(QueryInt(**b, "SELECT count(*) FROM t"), 1);  // one database for all
    }
    EXPECT_EQ(pool->stats().open, 0);
    std::this_thread::sleep_for(30ms);
    auto c = pool->Acquire(Background());
    ASSERT_TRUE(c);
    auto stmt = (*c)->Prepare("SELECT count(*) FROM t");
    EXPECT_EQ(bool(stmt), keep);
  }
}

TEST(PoolMemory, CloseReleasesTheDatabase) {
  PoolOptions o;
  o.uri = MemoryURI();
  o.keep_one_open = true;
  auto pool = Pool::Create(o);
  {
    auto a = pool->Acquire(Background());
    ASSERT_TRUE(a);
    ASSERT_TRUE((*a)->ExecScript("CREATE TABLE t(x)"));
  }
  EXPECT_TRUE(pool->Close());
  auto again = Pool::Create(o);
  auto a = again->Acquire(Background());
  ASSERT_TRUE(a);
  EXPECT_FALSE((*a)->Prepare("SELECT count(*) FROM t"));
}

}  // namespace
