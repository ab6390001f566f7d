#include "ent/driver.hpp"

#include <sqlite3.h>

#include "base/strings.hpp"
#include "ent/sql.hpp"

namespace ent {
namespace {

bool IsASCII(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] >= 0x80) return false;
  }
  return true;
}

// Unicode simple lower-case mapping of a text.
void LowerFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = sqlite3_value_text(argv[0]);
  int n = sqlite3_value_bytes(argv[0]);
  std::string_view in(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
  std::string out = IsASCII(text, n) ? base::ToLowerASCII(in) : base::ToLowerUnicode(in);
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The operand of a case-folding LIKE: LIKE already matches ASCII letters without regard to
// case, so ASCII text passes unchanged and only other text is lower-cased by Unicode rules.
// "x LIKE p" then matches exactly when lower(x) LIKE lower(p), for a lower-cased pattern p.
void LikeFoldFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = sqlite3_value_text(argv[0]);
  int n = sqlite3_value_bytes(argv[0]);
  if (IsASCII(text, n)) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  std::string out = base::ToLowerUnicode(
      std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(n)));
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Registers the functions once per connection.
base::Status Prepare(sqlite::Connection& conn) {
  if (conn.functions_ready) return base::Ok();
  if (auto st = RegisterFunctions(conn); !st) return st;
  conn.functions_ready = true;
  return base::Ok();
}

base::Error TxDoneError() {
  return base::Error(base::ErrorKind::InvalidArgument,
                     "sql: transaction has already been committed or rolled back");
}

}  // namespace

base::Status RegisterFunctions(sqlite::Connection& conn) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  struct {
    std::string_view name;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  } functions[] = {{sql::kFoldFunction, LowerFunction}, {sql::kLikeFoldFunction, LikeFoldFunction}};
  for (const auto& f : functions) {
    int rc = sqlite3_create_function_v2(conn.raw(), std::string(f.name).c_str(), 1, flags, nullptr,
                                        f.fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return base::Fail(conn.LastError(rc));
  }
  return base::Ok();
}

base::Status PoolDriver::Run(const base::Context& ctx, const ConnFn& fn) {
  auto lease = pool_->Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  sqlite::Connection& conn = **lease;
  if (auto st = Prepare(conn); !st) return st;
  conn.BindContext(&ctx);
  base::Status st = fn(conn);
  conn.BindContext(nullptr);
  if (conn.InTransaction()) {
    // A statement failed half-way through an explicit transaction: never hand it on open.
    (void)conn.ExecScript("ROLLBACK");
  }
  return st;
}

base::Status PoolDriver::RunInTx(const base::Context& ctx, const ConnFn& fn) {
  return Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
    if (auto st = conn.Exec("BEGIN IMMEDIATE"); !st) return st;
    base::Status st = fn(conn);
    if (!st) {
      (void)conn.Exec("ROLLBACK");
      return st;
    }
    if (auto c = conn.Exec("COMMIT"); !c) {
      (void)conn.Exec("ROLLBACK");
      return c;
    }
    return base::Ok();
  });
}

base::Result<std::shared_ptr<TxDriver>> PoolDriver::Begin(const base::Context& ctx) {
  auto lease = pool_->Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  sqlite::Connection& conn = **lease;
  if (auto st = Prepare(conn); !st) return base::Fail(st.error());
  conn.BindContext(&ctx);
  auto st = conn.Exec("BEGIN IMMEDIATE");
  conn.BindContext(nullptr);
  if (!st) return base::Fail(st.error());
  return std::make_shared<TxDriver>(std::move(*lease), ctx);
}

TxDriver::~TxDriver() {
  std::lock_guard lock(mu_);
  if (!done_ && lease_) {
    (void)lease_->ExecScript("ROLLBACK");
    done_ = true;
  }
}

base::Status TxDriver::Run(const base::Context& ctx, const ConnFn& fn) {
  std::lock_guard lock(mu_);
  if (done_) return base::Fail(TxDoneError());
  // An ended context stops the operation before it reaches the database.
  if (auto err = ctx.Err()) return base::Fail(*err);
  lease_->BindContext(&ctx);
  base::Status st = fn(*lease_);
  lease_->BindContext(nullptr);
  return st;
}

base::Status TxDriver::Finish(const char* sql) {
  std::lock_guard lock(mu_);
  if (done_) return base::Fail(TxDoneError());
  done_ = true;
  base::Status st;
  if (auto err = ctx_.Err(); err && std::string_view(sql) == "COMMIT") {
    // The transaction's context ended before the commit: the work is rolled back.
    (void)lease_->ExecScript("ROLLBACK");
    st = base::Fail(*err);
  } else {
    st = lease_->Exec(sql);
    if (!st && lease_->InTransaction()) (void)lease_->ExecScript("ROLLBACK");
  }
  lease_ = sqlite::Lease();  // back to the pool
  return st;
}

base::Status TxDriver::Commit() {
  return Finish("COMMIT");
}
base::Status TxDriver::Rollback() {
  return Finish("ROLLBACK");
}

}  // namespace ent
