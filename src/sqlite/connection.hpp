// One SQLite connection with a statement cache, context-aware interruption and error mapping.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/context.hpp"
#include "base/error.hpp"

namespace sqlite {

// Detail of every error that SQLite reported; `code` is the extended result code.
struct SqliteError {
  int code = 0;
};

// Error value from an SQLite result code and message.
base::Error MakeError(int code, std::string_view message);

// A count of the write transactions that the process's connections have committed: it grows
// after each call into SQLite that committed (once for a script of several), when the commit's
// rows are visible to other connections. So a count read before a read began that is still the
// count later shows that no commit came in between.
uint64_t CommittedWrites();

class Connection;
struct CachedStmt;

// A prepared statement borrowed from a connection's cache (or, when the same text is in use
// already, prepared for this use alone). Reset and cleared when released.
class Stmt {
 public:
  Stmt(Connection* conn, sqlite3_stmt* stmt, CachedStmt* entry = nullptr)
      : conn_(conn), stmt_(stmt), entry_(entry) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_), entry_(o.entry_) { o.stmt_ = nullptr; }
  ~Stmt();

  void BindNull(int i) { sqlite3_bind_null(stmt_, i); }
  void BindInt(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void BindDouble(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void BindText(int i, std::string_view v) {
    sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  // Binds the bytes without copying them: they must stay put until the statement is released.
  void BindTextInPlace(int i, std::string_view v) {
    sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  void BindBlobInPlace(int i, std::string_view v) {
    sqlite3_bind_blob64(stmt_, i, v.data(), v.size(), SQLITE_STATIC);
  }
  void BindBlob(int i, std::string_view v) {
    sqlite3_bind_blob64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT);
  }

  // True when a row is ready, false when done; an error otherwise (interrupted by the context
  // maps to the context's error).
  base::Result<bool> Step();
  // Runs to the end; the number of changed rows.
  base::Result<int64_t> Exec();

  int ColumnCount() const { return sqlite3_column_count(stmt_); }
  int ColumnType(int i) const { return sqlite3_column_type(stmt_, i); }
  const char* ColumnName(int i) const { return sqlite3_column_name(stmt_, i); }
  int64_t ColumnInt(int i) const { return sqlite3_column_int64(stmt_, i); }
  double ColumnDouble(int i) const { return sqlite3_column_double(stmt_, i); }
  std::string_view ColumnText(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string_view();
  }
  std::string_view ColumnBlob(int i) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string_view();
  }
  bool ColumnIsNull(int i) const { return ColumnType(i) == SQLITE_NULL; }
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  Connection* conn_;
  sqlite3_stmt* stmt_;
  CachedStmt* entry_;  // null for a statement outside the cache
};

// One statement of a connection's cache.
struct CachedStmt {
  std::string sql;
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};

class Connection {
 public:
  // Opens a connection; `uri` is a file name or a "file:" URI.
  static base::Result<std::unique_ptr<Connection>> Open(const std::string& uri, int flags);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A cached prepared statement for the text; the text must be exactly one statement.
  base::Result<Stmt> Prepare(std::string_view sql);
  // Runs statements without results (pragmas, BEGIN/COMMIT); not cached.
  base::Status ExecScript(std::string_view sql);
  // Runs a single statement (cached) to completion.
  base::Status Exec(std::string_view sql);

  // Whether reads of the database file go through a memory map of it, with the limit the
  // connection was opened with (PRAGMA mmap_size), or through SQLite's page cache. Turning the
  // map off unmaps the file: the pages read through the map leave the process's resident
  // memory. Only between statements.
  base::Status UseFileMap(bool on);

  // While set, long-running statements stop when the context is done.
  void BindContext(const base::Context* ctx) { ctx_.store(ctx, std::memory_order_release); }
  const base::Context* BoundContext() const { return ctx_.load(std::memory_order_acquire); }

  sqlite3* raw() const { return db_; }
  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
  base::Error LastError(int code) const;

  std::chrono::steady_clock::time_point created() const { return created_; }
  // A number of this connection's own, never given to another connection of the process (an
  // address may be reused once a connection is closed).
  uint64_t serial() const { return serial_; }
  std::chrono::steady_clock::time_point last_used;
  bool functions_ready = false;  // set by the layer that registers its SQL functions

 private:
  friend class Stmt;
  explicit Connection(sqlite3* db);
  void Release(sqlite3_stmt* stmt, CachedStmt* entry);
  // After each call into SQLite that may commit: counts a commit that it made.
  void CountCommit();

  sqlite3* db_;
  std::atomic<const base::Context*> ctx_{nullptr};
  std::chrono::steady_clock::time_point created_;
  uint64_t serial_;
  std::optional<int64_t> map_limit_;  // as opened; read when the map is first turned off
  bool map_on_ = true;
  bool committing_ = false;  // set by the commit hook, during the call that commits
  // Statement cache, most recently used first. A statement in use stays in place, marked, so
  // that borrowing and returning one moves no text and allocates nothing.
  static constexpr size_t kCacheSize = 96;
  std::list<CachedStmt> lru_;
  std::unordered_map<std::string_view, std::list<CachedStmt>::iterator> index_;
};

// Binds a context (or none) to the connection for the guard's life and restores the earlier
// binding when it ends, on every path out of the scope.
class ContextBinding {
 public:
  ContextBinding(Connection& conn, const base::Context* ctx)
      : conn_(conn), prev_(conn.BoundContext()) {
    conn_.BindContext(ctx);
  }
  ContextBinding(Connection& conn, const base::Context& ctx) : ContextBinding(conn, &ctx) {}
  ~ContextBinding() { conn_.BindContext(prev_); }
  ContextBinding(const ContextBinding&) = delete;
  ContextBinding& operator=(const ContextBinding&) = delete;

 private:
  Connection& conn_;
  const base::Context* prev_;
};

}  // namespace sqlite
