// The SQLite connection string as the pool reads it: a "file:" URI (or a path with parameters)
// whose `_pragma`, `_fk` and `_txlock` parameters set up each new connection, and the pool
// options that follow from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "sqlite/pool.hpp"

namespace dbpool {

inline constexpr std::string_view kURIPrefix = "file:";

// A connection string split as SQLite reads it.
struct ConnectionString {
  struct Param {
    std::string key;
    std::string value;  // percent-decoded
  };
  std::string path;                        // the file it names (decoded in a URI)
  size_t query_start = std::string::npos;  // position of the "?" that starts the parameters
  size_t end = 0;                          // where the fragment ("#...") begins, else the size
  std::vector<Param> params;

  // The first parameter of that key, or null.
  const Param* Find(std::string_view key) const;
  // ":memory:", "mode=memory" or "vfs=memdb".
  bool IsMemory() const;
};

// A "file:" URI into its decoded path (the authority dropped) and parameters; any other text at
// its first "?".
ConnectionString ParseConnectionString(std::string_view dsn);

// A file path as the path of a file URI: the characters that a URI reads as escapes, the query
// or the fragment are escaped, and a path beginning "//" is not taken for an authority.
std::string EscapeURIPath(std::string_view path);

// The leading identifier of a pragma body ("foreign_keys" of "foreign_keys(0)").
std::string_view PragmaName(std::string_view body);

// A boolean URI parameter as SQLite reads it: 1/true/on/yes or 0/false/off/no, any case.
std::optional<bool> ParseBoolParam(std::string_view s);

// What the pool makes of a connection string: the file URI for SQLite (a text not beginning
// "file:" becomes one, its path escaped) and the `_pragma` parameters as pool pragmas,
// busy_timeout first and the others in the order of their lower-cased text. Each must be
// name(value) with a plain identifier name and a simple value (letters, digits, "_", an optional
// sign); anything else is refused. `_fk` (a boolean) is the foreign_keys pragma; `_txlock` may
// only be "immediate", as every transaction begins immediate. An in-memory database is kept open
// for the pool's life; a database file may be created by the pool's first connection only (at
// start), so that calls fail once the file is removed ("mode=rwc" leaves the URI for that).
// Opens nothing; the limits are left for the caller.
base::Result<sqlite::PoolOptions> sqlitePoolOptions(std::string_view dsn);

}  // namespace dbpool
