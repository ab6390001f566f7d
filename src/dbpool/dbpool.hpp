// Opening a bounded SQLite connection pool by driver name: limit checks, the entity layer's
// dialect, the pool set up from the connection string (connection_string.hpp) and a ping that
// proves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "ent/driver.hpp"
#include "sqlite/pool.hpp"

namespace dbpool {

// The one driver and dialect name: every pool is a SQLite pool.
inline constexpr std::string_view kSQLiteDriver = "sqlite3";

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

// "sqlite3" names itself; any other name: "unsupported database driver %q".
base::Result<std::string> entDialectName(std::string_view driverName);

// Checks the limits and the dialect, reads the connection string (sqlitePoolOptions; its error is
// returned unchanged), applies the limits (idle connections at most the open ones; a lifetime or
// idle time of 0 sets no limit) and pings the database under the context and a deadline of 5 s.
// A failed ping closes the pool and is returned unchanged.
base::Result<Opened> Open(const base::Context& ctx, std::string_view driverName,
                          std::string_view dsn, int64_t maxOpen, int64_t maxIdle,
                          std::chrono::nanoseconds maxLifetime,
                          std::chrono::nanoseconds maxIdleTime);

}  // namespace dbpool
