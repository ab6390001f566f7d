/*
 * Tests the opening of a database pool, from its argument checks to the first connection. The
 * limit check and the driver-name check are first called directly, then reached again through
 * dbpool::Open on a file in a temporary directory. The Open tests cover refusals that come before
 * the file exists, a ping that succeeds, and pings that fail or are cancelled. Results are read
 * from outside as well, through the pool's counters, the file's existence and the process's open
 * descriptors. Most refusals are compared by exact text, so rewording a message means changing it
 * here too.
 */
#include "dbpool/dbpool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

base::Context Background() {
  return base::Context::Background();
}

// The iterator's own descriptor on the directory is counted too. It adds the same one to each
// call, so two counts can be compared, but a single count is one too high.
size_t OpenFileDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Rows with several bad values pin the order of the checks: {1, 2, -1ns, 0ns} breaks the idle
// bound (2 > 1) and the lifetime rule, and must report the idle one. Zero is accepted for the idle
// count and the lifetimes, but not for the open count.
TEST(Validate, ChecksLimitsInOrder) {
  const std::string open = "max open connections must be positive";
  const std::string idle = "max idle connections must be between zero and max open connections";
  const std::string life = "connection lifetimes must not be negative";
  struct Case {
    int64_t max_open, max_idle;
    nanoseconds lifetime, idle_time;
    std::string want;  // empty: accepted
  } cases[] = {
      {1, 1, 0ns, 0ns, ""},     {4, 0, 30min, 5min, ""},   {0, 0, 0ns, 0ns, open},
      {-1, 0, 0ns, 0ns, open},  {0, -1, -1ns, -1ns, open},  // the first failed check wins
      {1, -1, 0ns, 0ns, idle},  {1, 2, -1ns, 0ns, idle},   {1, 1, -1ns, 0ns, life},
      {1, 1, 0ns, -1min, life},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_open) + "/" + std::to_string(c.max_idle));
    auto st = dbpool::validate(c.max_open, c.max_idle, c.lifetime, c.idle_time);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << st.error().message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.want);
    }
  }
}

// Every pool is a SQLite pool: no other name is a dialect that could be opened.
TEST(EntDialectName, OnlySQLite) {
  auto d = dbpool::entDialectName("sqlite3");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, "sqlite3");
  // "sqlite" and "SQLITE3" are near misses: the match is exact and case-sensitive.
  for (const char* name : {"postgres", "mysql", "sqlite", "", "SQLITE3"}) {
    auto d = dbpool::entDialectName(name);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "unsupported database driver \"" + std::string(name) + "\"");
  }
}

class OpenTest : public ::testing::Test {
 protected:
  // The database file with the connection string's parameters (pragmas run on every connection).
  std::string File(const std::string& params = "_pragma=busy_timeout(2000)") const {
    return "file:" + dir_.Path("db.sqlite") + "?" + params;
  }

  // Lives in the fixture, so it outlasts the pools, which are locals of the test bodies.
  testsupport::TempDir dir_;
};

TEST_F(OpenTest, OpensPingsAndAppliesTheLimits) {
  auto opened = dbpool::Open(Background(), "sqlite3", File(), 4, 2, 30min, 5min);
  ASSERT_TRUE(opened) << opened.error().message();
  const auto& o = opened->pool->options();
  EXPECT_EQ(o.max_open, 4);
  EXPECT_EQ(o.max_idle, 2);
  EXPECT_EQ(o.max_lifetime, 30min);
  EXPECT_EQ(o.max_idle_time, 5min);
  EXPECT_EQ(opened->pool->stats().open, 1);  // the ping's connection, kept idle
  EXPECT_EQ(opened->driver.dialect, "sqlite3");
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("db.sqlite")));

  // The entity driver runs on the same pool.
  auto st = opened->driver.driver->Run(
      Background(), [](sqlite::Connection& c) { return c.Exec("CREATE TABLE t(x)"); });
  EXPECT_TRUE(st) << st.error().message();
  // Closing the driver must also close the pool it shares, which the next check confirms from the
  // pool's side.
  EXPECT_TRUE(opened->driver.driver->Close());
  EXPECT_TRUE(opened->pool->closed());
}

TEST_F(OpenTest, NoIdleConnectionWithMaxIdleZero) {
  auto opened = dbpool::Open(Background(), "sqlite3", File(), 1, 0, 0ns, 0ns);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->pool->stats().open, 0);  // the ping's connection was closed again
}

// A bad limit, a driver name other than "sqlite3" or a connection string that the pool cannot
// read is refused before anything is opened or created.
TEST_F(OpenTest, RefusalsComeBeforeAnythingOpens) {
  struct Case {
    std::string driver, dsn;
    int64_t max_open;
    std::string want;
  } cases[] = {
      {"sqlite3", File(), 0, "max open connections must be positive"},
      {"sqlite", File(), 1, "unsupported database driver \"sqlite\""},
      {"postgres", "host=x", 1, "unsupported database driver \"postgres\""},
      {"mysql", "host=x", 1, "unsupported database driver \"mysql\""},
      {"sqlite3", File("_pragma=busy_timeout"), 1,
       "sqlite: invalid _pragma \"busy_timeout\": want name(value) with a plain name and "
       "value"},
      {"sqlite3", File("_txlock=deferred"), 1,
       "sqlite: _txlock \"deferred\" is not supported: transactions always begin immediate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver + " " + c.dsn);
    // The zero idle count and lifetimes are valid, so each refusal comes from the row's own
    // driver, connection string or open limit.
    auto opened = dbpool::Open(Background(), c.driver, c.dsn, c.max_open, 0, 0ns, 0ns);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), c.want);
    // The rows share one directory, so a file left by one row also fails the rows after it; the
    // first failing trace names the cause.
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("db.sqlite")));
  }
}

TEST_F(OpenTest, FailedPingLeavesNothingOpen) {
  size_t fds = OpenFileDescriptors();
  // The file opens, one of its pragmas fails.
  auto failed = dbpool::Open(
      Background(), "sqlite3",
      File("_pragma=busy_timeout(2000)&_pragma=journal_mode(WAL)&_pragma=integrity_check(nosuch)"),
      2, 2, 0ns, 0ns);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Is(base::ErrorKind::Database)) << failed.error().message();
  // A directory cannot be opened as a database.
  auto dir = dbpool::Open(Background(), "sqlite3", "file:" + dir_.path().string(), 2, 2, 0ns, 0ns);
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().Is(base::ErrorKind::Database)) << dir.error().message();
  // Both results are still in scope, so equal counts show that the failing path itself closed its
  // descriptors, not a destructor at the end of the test.
  EXPECT_EQ(OpenFileDescriptors(), fds);
}

TEST_F(OpenTest, PingRunsUnderTheCallersContext) {
  auto [ctx, cancel] = Background().WithCancel();
  // Cancelling before the call keeps the outcome independent of timing. The other arguments are
  // valid, so the error can only come from the context.
  cancel();
  auto opened = dbpool::Open(ctx, "sqlite3", File(), 1, 1, 0ns, 0ns);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().Is(base::ErrorKind::Canceled));
}

}  // namespace
