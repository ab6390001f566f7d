// Opening a bounded SQL connection pool by driver name: limit checks, the entity layer's dialect,
// the pool itself and a ping that proves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "ent/driver.hpp"
#include "sqlite/pool.hpp"

namespace dbpool {

// A driver turns a connection string into the options of a pool (what to open and how to set up
// each new connection); the limits are filled in by Open. It opens nothing.
using DriverFunc = std::function<base::Result<sqlite::PoolOptions>(std::string_view dsn)>;

// The one driver name the registry knows: every pool is a SQLite pool.
inline constexpr std::string_view kSQLiteDriver = "sqlite3";

// Registers the SQLite driver under "sqlite3"; a later registration replaces it. Any other name
// is refused: "sql: cannot register driver %q: only \"sqlite3\" is supported".
base::Status Register(std::string_view name, DriverFunc driver);

// The entity layer's driver over a pool, with its dialect name.
struct EntDriver {
  std::string dialect;
  std::shared_ptr<ent::Driver> driver;
};

struct Opened {
  std::shared_ptr<sqlite::Pool> pool;
  EntDriver driver;
};

// The first failed limit check: "max open connections must be positive", "max idle connections
// must be between zero and max open connections", "connection lifetimes must not be negative".
base::Status validate(int64_t maxOpen, int64_t maxIdle, std::chrono::nanoseconds maxLifetime,
                      std::chrono::nanoseconds maxIdleTime);

// "sqlite3", "postgres" and "mysql" name themselves; others: "unsupported database driver %q".
base::Result<std::string> entDialectName(std::string_view driverName);

// Checks the limits and the dialect, builds the pool through the registered driver (another
// name than "sqlite3" fails: "sql: unknown driver %q: only \"sqlite3\" is supported"; so does
// "sqlite3" before its driver is registered: "sql: unknown driver \"sqlite3\""), applies the limits
// (idle connections at most the open ones; a lifetime or idle time of 0 sets no limit) and pings
// the database under the context and a deadline of 5 s. A failed ping closes the pool and is
// returned unchanged.
base::Result<Opened> Open(const base::Context& ctx, std::string_view driverName,
                          std::string_view dsn, int64_t maxOpen, int64_t maxIdle,
                          std::chrono::nanoseconds maxLifetime,
                          std::chrono::nanoseconds maxIdleTime);

}  // namespace dbpool
