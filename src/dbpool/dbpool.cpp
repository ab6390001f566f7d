/*
 * Opens a SQLite pool in steps that go from cheap to costly: limits, driver name and connection
 * string are checked before a pool exists, and a ping then tests the database itself. Each step
 * returns its error at once, so only a failed ping has a pool to close.
 */
#include "dbpool/dbpool.hpp"

#include <algorithm>
#include <climits>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "dbpool/connection_string.hpp"

namespace dbpool {
namespace {

constexpr auto kPingTimeout = std::chrono::seconds(5);

// Caps the upper end only, so 3000000000 becomes 2147483647. Negative counts never get here, as
// validate refuses them first.
int ClampToInt(int64_t v) {
  return static_cast<int>(std::min<int64_t>(v, INT_MAX));
}

}  // namespace

base::Status validate(int64_t maxOpen, int64_t maxIdle, std::chrono::nanoseconds maxLifetime,
                      std::chrono::nanoseconds maxIdleTime) {
  if (maxOpen <= 0) {
    return base::Fail(base::ErrorKind::InvalidArgument, "max open connections must be positive");
  }
  // maxOpen is known to be positive here. Equal limits pass: with 5 open, 5 idle is accepted and 6
  // is not.
  if (maxIdle < 0 || maxIdle > maxOpen) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "max idle connections must be between zero and max open connections");
  }
  if (maxLifetime.count() < 0 || maxIdleTime.count() < 0) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "connection lifetimes must not be negative");
  }
  return base::Ok();
}

base::Result<std::string> entDialectName(std::string_view driverName) {
  // The match is exact, case included.
  if (driverName == kSQLiteDriver) return std::string(driverName);
  return base::Fail(base::ErrorKind::InvalidArgument,
                    "unsupported database driver " + base::Quote(driverName));
}

base::Result<Opened> Open(const base::Context& ctx, std::string_view driverName,
                          std::string_view dsn, int64_t maxOpen, int64_t maxIdle,
                          std::chrono::nanoseconds maxLifetime,
                          std::chrono::nanoseconds maxIdleTime) {
  TRY(validate(maxOpen, maxIdle, maxLifetime, maxIdleTime));
  auto dialect = TRY(entDialectName(driverName));

  auto options = TRY(sqlitePoolOptions(dsn));
  options.max_open = ClampToInt(maxOpen);
  options.max_idle = ClampToInt(std::min(maxIdle, maxOpen));
  options.max_lifetime = maxLifetime;
  options.max_idle_time = maxIdleTime;
  auto pool = sqlite::Pool::Create(std::move(options));

  auto [pingCtx, cancel] = ctx.WithTimeout(kPingTimeout);
  auto ping = pool->Ping(pingCtx);
  cancel();
  // The result of Close is dropped so that the caller gets the ping's error, which tells why
  // opening failed.
  if (!ping) {
    (void)pool->Close();
    return base::Fail(ping.error());
  }
  // The pool and the entity driver share ownership of one pool, so closing it through either
  // affects both.
  return Opened{pool, EntDriver{std::move(dialect), std::make_shared<ent::PoolDriver>(pool)}};
}

}  // namespace dbpool
