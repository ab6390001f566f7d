// The database of the entity benchmarks: a file in a fresh temporary directory with every table,
// opened with the service's connection pragmas and its default pool of one connection. The
// entity layer and the raw SQLite side use that same connection, so both run with the same
// pragmas, page cache and warm file.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/time.hpp"
#include "ent/client.hpp"

namespace bench {

class BenchDb {
 public:
  BenchDb();
  ~BenchDb();
  BenchDb(const BenchDb&) = delete;
  BenchDb& operator=(const BenchDb&) = delete;

  const ent::Client& client() const { return *client_; }
  // Runs fn on the pool's connection, held for the whole call.
  base::Status Raw(const std::function<base::Status(sqlite3*)>& fn) const;

 private:
  std::string dir_;
  std::shared_ptr<sqlite::Pool> pool_;
  std::unique_ptr<ent::Client> client_;
};

// An error naming the step and SQLite's message unless rc is the expected code.
base::Status Check(sqlite3* db, int rc, int want, std::string_view what);

// A prepared statement that is finalized when it goes away.
class RawStmt {
 public:
  RawStmt() = default;
  RawStmt(RawStmt&& o) noexcept : st_(o.st_) { o.st_ = nullptr; }
  RawStmt& operator=(RawStmt&& o) noexcept;
  ~RawStmt() { sqlite3_finalize(st_); }
  // Prepares the text once for many uses.
  static base::Result<RawStmt> Prepare(sqlite3* db, std::string_view sql);
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// Reads the columns of the current row in order, as a hand-written row reader does.
class RowReader {
 public:
  explicit RowReader(sqlite3_stmt* st) : st_(st) {}
  void Text(std::string& out);
  void OptText(std::optional<std::string>& out);
  void Int(int64_t& out) { out = sqlite3_column_int64(st_, col_++); }
  void OptInt(std::optional<int64_t>& out);
  void Bool(bool& out) { out = sqlite3_column_int64(st_, col_++) != 0; }
  // A stored time; false when the text is not one.
  bool Time(base::Time& out);
  bool OptTime(std::optional<base::Time>& out);

 private:
  sqlite3_stmt* st_;
  int col_ = 0;
};

// Binds text without copying it: the bytes must stay put until the statement is reset.
inline int BindStatic(sqlite3_stmt* st, int i, std::string_view v) {
  return sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
}

}  // namespace bench
