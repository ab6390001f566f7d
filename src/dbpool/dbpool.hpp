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

// Registers a driver under its name; a later registration of the same name replaces it.
void Register(std::string name, DriverFunc driver);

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

// Checks the limits and the dialect, builds the pool through the registered driver (an
// unregistered name fails: "sql: unknown driver %q"), applies the limits (idle connections at
// most the open ones; a lifetime or idle time of 0 sets no limit) and pings the database under
// the context and a deadline of 5 s. A failed ping closes the pool and is returned unchanged.
base::Result<Opened> Open(const base::Context& ctx, std::string_view driverName,
                          std::string_view dsn, int64_t maxOpen, int64_t maxIdle,
                          std::chrono::nanoseconds maxLifetime,
                          std::chrono::nanoseconds maxIdleTime);

}  // namespace dbpool
