/*
 * Builds a throwaway SQLite database for a benchmark and holds the helpers that hand-written
 * SQLite code needs on it. The constructor makes the directory, the pool, the client and the
 * tables in that order, and Raw lends the client's connection to a callback. The callback can
 * prepare a RawStmt, pass return codes to Check and read each row through a RowReader, which moves
 * on one column per read.
 */
#include "bench/bench_db.hpp"

#include <stdlib.h>

#include <filesystem>

#include "base/try.hpp"
#include "ent/migrate/migrate.hpp"
#include "ent/timeform.hpp"

namespace bench {

BenchDb::BenchDb() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench-ent-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so tmpl holds the real path only after this
  // call.
  if (!mkdtemp(tmpl.data())) std::abort();
  dir_ = tmpl;
  sqlite::PoolOptions opts;
  opts.uri = "file:" + dir_ + "/client.db";
  // The service's pragmas for a plain database path, in the order it runs them.
  opts.pragmas = {"busy_timeout(10000)", "foreign_keys(1)", "journal_mode(WAL)",
                  "synchronous(NORMAL)"};
  pool_ = sqlite::Pool::Create(opts);
  client_ = std::make_unique<ent::Client>(ent::Client::New(pool_));
  if (auto st = ent::migrate::CreateAll(base::Context::Background(), *client_); !st) {
    std::fprintf(stderr, "bench: creating the tables: %s\n", st.error().message().c_str());
    std::abort();
  }
}

BenchDb::~BenchDb() {
  // The client goes before the pool it was made from, and the files go last. The error_code
  // overload keeps a failed removal from throwing out of the destructor.
  client_.reset();
  pool_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

base::Status BenchDb::Raw(const std::function<base::Status(sqlite3*)>& fn) const {
  return client_->driver()->Run(base::Context::Background(),
                                [&](sqlite::Connection& c) { return fn(c.raw()); });
}

// Call it straight after the SQLite call that gave rc, because sqlite3_errmsg describes the latest
// call on the connection.
base::Status Check(sqlite3* db, int rc, int want, std::string_view what) {
  if (rc == want) return base::Ok();
  return base::Fail(base::ErrorKind::Database,
                    std::string(what) + ": " + sqlite3_errstr(rc) + ": " + sqlite3_errmsg(db));
}

RawStmt& RawStmt::operator=(RawStmt&& o) noexcept {
  // Without this test a self-move would finalize the statement and then keep the dead pointer.
  if (this != &o) {
    sqlite3_finalize(st_);
    st_ = o.st_;
    o.st_ = nullptr;
  }
  return *this;
}

base::Result<RawStmt> RawStmt::Prepare(sqlite3* db, std::string_view sql) {
  RawStmt s;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &s.st_, nullptr);
  TRY(Check(db, rc, SQLITE_OK, "prepare"));
  return s;
}

void RowReader::Text(std::string& out) {
  // The text is fetched before its length, so that the length counts the UTF-8 bytes; NULL gives a
  // null pointer and length 0.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col_));
  out.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st_, col_)));
  ++col_;
}

void RowReader::OptText(std::optional<std::string>& out) {
  // NULL leaves out as it was, so the caller must pass a fresh record.
  if (sqlite3_column_type(st_, col_) == SQLITE_NULL) {
    ++col_;
    return;
  }
  Text(out.emplace());
}

void RowReader::OptInt(std::optional<int64_t>& out) {
  if (sqlite3_column_type(st_, col_) != SQLITE_NULL) out = sqlite3_column_int64(st_, col_);
  ++col_;
}

bool RowReader::Time(base::Time& out) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col_));
  std::string_view text(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st_, col_)));
  // Moving on before the parse keeps the position right even when the text is rejected.
  ++col_;
  auto t = ent::ParseTime(text);
  if (!t) return false;
  out = std::move(*t);
  return true;
}

bool RowReader::OptTime(std::optional<base::Time>& out) {
  if (sqlite3_column_type(st_, col_) == SQLITE_NULL) {
    ++col_;
    return true;
  }
  return Time(out.emplace());
}

}  // namespace bench
