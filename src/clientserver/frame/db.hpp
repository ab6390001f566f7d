// Opening the service's SQLite database: the file's directory and the file itself, the
// connection string with its per-connection pragmas, the pool, the entity client and the schema.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/frame/config.hpp"
#include "ent/client.hpp"
#include "sqlite/pool.hpp"

namespace clientserver {

// The entity-access client and the pool under it; closing the client closes the pool.
using OpenedDB = std::pair<ent::Client, std::shared_ptr<sqlite::Pool>>;

// Creates the database directory and file, opens and pings the pool (dbpool::Open with "sqlite3",
// the configured limits) and creates or upgrades all tables. Errors are returned unchanged; on any
// failure nothing stays open. The ping runs under ctx and 5 s, the schema step under ctx.
base::Result<OpenedDB> openDB(const base::Context& ctx, const Config& cfg);
// The same under a context that never ends.
base::Result<OpenedDB> openDB(const Config& cfg);

// Creates the directory of the file that the connection string names, with every missing
// parent, readable by the service's user only (0700); existing directories are left as they are.
// Nothing for an in-memory database or a bare file name.
base::Status ensureSQLiteDir(std::string_view dsn);
// Creates the named database file, readable by the service's user only (0600), when it does not
// exist and the connection string would have SQLite create it. An existing file, and its -wal,
// -shm and -journal files, that other users may read lose those permissions (logged once); only
// regular files, never through a link: a link is left as it is, and the log names it.
// First, whatever the connection string: a database file, or a -journal, -wal or -shm file that
// SQLite would use, that is neither absent, a regular file nor a symbolic link (a FIFO, a
// socket, a device, a directory), or a database file that is a link to such a file, is refused
// with an error that names it, since SQLite would block on it for ever.
base::Status ensureSQLiteFile(std::string_view dsn);

// The directory of the database file that the connection string names, for working files that
// belong beside the database (on its disk, with its permissions); none for an in-memory database.
std::optional<std::string> sqliteDataDir(std::string_view dsn);

// A connection string: text beginning "file:", or text whose first "?" starts a list of
// key=value items, each with a key that SQLite URIs or the pool know (cache, mode, vfs,
// immutable, nolock, psow, modeof, _pragma, _txlock, _fk). Any other text is a plain path.
bool isSQLiteConnectionString(std::string_view dsn);

// The connection string to open: a connection string gains the foreign-key pragma; ":memory:"
// becomes a new in-memory database shared by the pool's connections; any other plain path
// becomes a file URI (the path escaped) with foreign keys, the write-ahead log, synchronous
// NORMAL and a busy timeout of 10 s.
std::string sqliteDSN(std::string_view dsn);

// The connection string unchanged when it sets foreign keys itself (a "_pragma=foreign_keys"
// parameter, whatever its value, or "_fk"); otherwise with "_pragma=foreign_keys(1)" added
// after "?" or "&".
std::string ensureForeignKeysPragma(std::string_view dsn);

}  // namespace clientserver
