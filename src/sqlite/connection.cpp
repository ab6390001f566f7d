#include "sqlite/connection.hpp"

#include "base/try.hpp"

namespace sqlite {

base::Error MakeError(int code, std::string_view message) {
  base::ErrorKind kind = base::ErrorKind::Database;
  int primary = code & 0xff;
  if (primary == SQLITE_CONSTRAINT) kind = base::ErrorKind::Constraint;
  return base::Error::WithDetail(kind, std::string(message), SqliteError{code});
}

Stmt::~Stmt() {
  if (stmt_) conn_->Release(stmt_, entry_);
}

namespace {
base::Error InterruptError(const Connection& conn, int code) {
  if ((code & 0xff) == SQLITE_INTERRUPT) {
    if (const base::Context* ctx = conn.BoundContext()) {
      if (auto err = ctx->Err()) return *err;
    }
  }
  return conn.LastError(code);
}

uint64_t NextSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::atomic<uint64_t> committed_writes{0};
}  // namespace

uint64_t CommittedWrites() {
  return committed_writes.load();
}

void Connection::CountCommit() {
  // The hook runs before the commit is done; the count grows once the call that committed has
  // returned. A commit that failed after the hook is counted too, which costs only a re-read.
  if (!committing_) return;
  committing_ = false;
  committed_writes.fetch_add(1);
}

base::Result<bool> Stmt::Step() {
  int rc = sqlite3_step(stmt_);
  conn_->CountCommit();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return base::Fail(InterruptError(*conn_, rc));
}

base::Result<int64_t> Stmt::Exec() {
  for (;;) {
    auto r = TRY(Step());
    if (!r) break;
  }
  return sqlite3_changes64(conn_->raw());
}

Connection::Connection(sqlite3* db)
    : db_(db), created_(std::chrono::steady_clock::now()), serial_(NextSerial()) {
  last_used = created_;
  // Checked every few hundred virtual-machine steps: stops statements of finished contexts.
  sqlite3_progress_handler(
      db_, 200,
      [](void* self) noexcept -> int {
        // Called from inside SQLite: nothing may throw through it; a failure stops the statement.
        try {
          const base::Context* ctx = static_cast<Connection*>(self)->BoundContext();
          return (ctx && ctx->Done()) ? 1 : 0;
        } catch (...) {
          return 1;
        }
      },
      this);
  // Called for the commit of a write transaction only (a read-only one commits nothing).
  sqlite3_commit_hook(
      db_,
      [](void* self) noexcept -> int {
        static_cast<Connection*>(self)->committing_ = true;
        return 0;
      },
      this);
}

Connection::~Connection() {
  for (CachedStmt& c : lru_) sqlite3_finalize(c.stmt);
  CountCommit();
  sqlite3_close_v2(db_);
}

base::Result<std::unique_ptr<Connection>> Connection::Open(const std::string& uri, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return base::Fail(MakeError(rc, "unable to open database file: " + msg));
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Connection>(new Connection(db));
}

base::Error Connection::LastError(int code) const {
  return MakeError(code, sqlite3_errmsg(db_));
}

base::Result<Stmt> Connection::Prepare(std::string_view sql) {
  auto it = index_.find(sql);
  if (it != index_.end() && !it->second->in_use) {
    auto node = it->second;
    node->in_use = true;
    lru_.splice(lru_.begin(), lru_, node);
    return Stmt(this, node->stmt, &*node);
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return base::Fail(InterruptError(*this, rc));
  if (!stmt) return base::Fail(base::ErrorKind::InvalidArgument, "sqlite: empty statement");
  std::string_view rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
  for (char c : rest) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != ';') {
      sqlite3_finalize(stmt);
      return base::Fail(base::ErrorKind::InvalidArgument, "sqlite: more than one statement");
    }
  }
  // The same text in use already (a statement inside another's use): this copy is not kept.
  if (it != index_.end()) return Stmt(this, stmt);
  lru_.push_front(CachedStmt{std::string(sql), stmt, true});
  index_.emplace(lru_.front().sql, lru_.begin());
  // Over the size: the least recently used statements that are not in use go.
  for (auto last = std::prev(lru_.end()); lru_.size() > kCacheSize && last != lru_.begin();) {
    auto victim = last--;
    if (victim->in_use) continue;
    index_.erase(victim->sql);
    sqlite3_finalize(victim->stmt);
    lru_.erase(victim);
  }
  return Stmt(this, stmt, &lru_.front());
}

void Connection::Release(sqlite3_stmt* stmt, CachedStmt* entry) {
  // Resetting a write statement that did not run to its end ends its statement, which may
  // commit.
  sqlite3_reset(stmt);
  CountCommit();
  sqlite3_clear_bindings(stmt);
  if (!entry) {
    sqlite3_finalize(stmt);
    return;
  }
  entry->in_use = false;
}

base::Status Connection::ExecScript(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  CountCommit();
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    if ((rc & 0xff) == SQLITE_INTERRUPT) return base::Fail(InterruptError(*this, rc));
    return base::Fail(MakeError(rc, msg));
  }
  return base::Ok();
}

base::Status Connection::Exec(std::string_view sql) {
  auto stmt = TRY(Prepare(sql));
  TRY(stmt.Exec());
  return base::Ok();
}

base::Status Connection::UseFileMap(bool on) {
  if (on == map_on_) return base::Ok();
  if (!map_limit_) {
    auto stmt = TRY(Prepare("PRAGMA mmap_size"));
    map_limit_ = TRY(stmt.Step()) ? stmt.ColumnInt(0) : 0;
  }
  // A new limit makes SQLite drop the map; with one above 0 it maps the file anew on next use.
  TRY(ExecScript("PRAGMA mmap_size=" + std::to_string(on ? *map_limit_ : 0)));
  map_on_ = on;
  return base::Ok();
}

}  // namespace sqlite
