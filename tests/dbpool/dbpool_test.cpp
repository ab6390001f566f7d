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

size_t OpenFileDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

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

TEST(EntDialectName, KnownNamesAndOthers) {
  for (const char* name : {"sqlite3", "postgres", "mysql"}) {
    auto d = dbpool::entDialectName(name);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, name);
  }
  for (const char* name : {"sqlite", "", "SQLITE3"}) {
    auto d = dbpool::entDialectName(name);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "unsupported database driver \"" + std::string(name) + "\"");
  }
}

class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A driver that opens the connection string as it is, with one pragma, and counts its uses.
    auto st = dbpool::Register(
        "sqlite3", [this](std::string_view dsn) -> base::Result<sqlite::PoolOptions> {
          ++driver_calls_;
          if (dsn == "refuse") return base::Fail(base::ErrorKind::InvalidArgument, "refused dsn");
          sqlite::PoolOptions o;
          o.uri = std::string(dsn);
          o.pragmas = pragmas_;
          return o;
        });
    ASSERT_TRUE(st) << st.error().message();
  }
  std::string File() const { return "file:" + dir_.Path("db.sqlite"); }

  testsupport::TempDir dir_;
  std::atomic<int> driver_calls_{0};
  std::vector<std::string> pragmas_ = {"busy_timeout(2000)"};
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
  EXPECT_TRUE(opened->driver.driver->Close());
  EXPECT_TRUE(opened->pool->closed());
}

TEST_F(OpenTest, NoIdleConnectionWithMaxIdleZero) {
  auto opened = dbpool::Open(Background(), "sqlite3", File(), 1, 0, 0ns, 0ns);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->pool->stats().open, 0);  // the ping's connection was closed again
}

TEST_F(OpenTest, RefusalsComeBeforeTheDriver) {
  auto bad_limit = dbpool::Open(Background(), "sqlite3", File(), 0, 0, 0ns, 0ns);
  ASSERT_FALSE(bad_limit);
  EXPECT_EQ(bad_limit.error().message(), "max open connections must be positive");
  auto bad_name = dbpool::Open(Background(), "sqlite", File(), 1, 1, 0ns, 0ns);
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().message(), "unsupported database driver \"sqlite\"");
  EXPECT_EQ(driver_calls_, 0);

  // Known dialects, but the registry knows SQLite only, and takes no other driver.
  for (const char* name : {"postgres", "mysql"}) {
    auto unknown = dbpool::Open(Background(), name, "host=x", 1, 1, 0ns, 0ns);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(),
              "sql: unknown driver \"" + std::string(name) + "\": only \"sqlite3\" is supported");
    auto registered = dbpool::Register(name, [](std::string_view) {
      return base::Result<sqlite::PoolOptions>(sqlite::PoolOptions{});
    });
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message(), "sql: cannot register driver \"" + std::string(name) +
                                                "\": only \"sqlite3\" is supported");
  }

  auto refused = dbpool::Open(Background(), "sqlite3", "refuse", 1, 1, 0ns, 0ns);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "refused dsn");
}

TEST_F(OpenTest, FailedPingLeavesNothingOpen) {
  size_t fds = OpenFileDescriptors();
  // The file opens, its last pragma fails.
  pragmas_ = {"busy_timeout(2000)", "journal_mode(WAL)", "not a pragma"};
  auto failed = dbpool::Open(Background(), "sqlite3", File(), 2, 2, 0ns, 0ns);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Is(base::ErrorKind::Database)) << failed.error().message();
  // A directory cannot be opened as a database.
  pragmas_ = {};
  auto dir = dbpool::Open(Background(), "sqlite3", "file:" + dir_.path().string(), 2, 2, 0ns, 0ns);
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().Is(base::ErrorKind::Database)) << dir.error().message();
  EXPECT_EQ(OpenFileDescriptors(), fds);
}

TEST_F(OpenTest, PingRunsUnderTheCallersContext) {
  auto [ctx, cancel] = Background().WithCancel();
  cancel();
  auto opened = dbpool::Open(ctx, "sqlite3", File(), 1, 1, 0ns, 0ns);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().Is(base::ErrorKind::Canceled));
}

}  // namespace
