#include "ent/driver.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "ent/sql.hpp"

namespace ent {
namespace {

bool IsASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Runs the body of an SQL function. SQLite calls it through a C frame, so no exception may
// leave it: a failure becomes the statement's error.
template <class Body>
void GuardedFunction(sqlite3_context* ctx, Body body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  } catch (...) {
    sqlite3_result_error(ctx, "ent: SQL function failed", -1);
  }
}

// A function's argument as text; none (and the result set to NULL) for NULL.
std::optional<std::string_view> TextArgument(sqlite3_context* ctx, sqlite3_value* arg) {
  if (sqlite3_value_type(arg) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return std::nullopt;
  }
  const auto* text = sqlite3_value_text(arg);
  int n = sqlite3_value_bytes(arg);
  return std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

void ResultText(sqlite3_context* ctx, const std::string& out) {
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Unicode simple lower-case mapping of a text.
void LowerFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  GuardedFunction(ctx, [&] {
    if (argc != 1) return sqlite3_result_null(ctx);
    auto in = TextArgument(ctx, argv[0]);
    if (!in) return;
    ResultText(ctx, IsASCII(*in) ? base::ToLowerASCII(*in) : base::ToLowerUnicode(*in));
  });
}

// Whether a text contains a needle that is already lower-cased by Unicode rules, once the text
// is lower-cased the same way; NULL when either is NULL. An ASCII text is compared in place
// (its lower-case form is ASCII too), so only other text is copied to be lower-cased: a search
// scans every row, and most rows are ASCII.
void ContainsFoldFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  GuardedFunction(ctx, [&] {
    if (argc != 2) return sqlite3_result_null(ctx);
    auto text = TextArgument(ctx, argv[0]);
    if (!text) return;
    auto needle = TextArgument(ctx, argv[1]);
    if (!needle) return;
    bool found;
    if (IsASCII(*text)) {
      found =
          std::search(text->begin(), text->end(), needle->begin(), needle->end(),
                      [](char t, char n) { return base::ToLowerASCII(t) == n; }) != text->end() ||
          needle->empty();
    } else {
      found = base::ToLowerUnicode(*text).find(*needle) != std::string::npos;
    }
    sqlite3_result_int(ctx, found ? 1 : 0);
  });
}

// Registers the functions once per connection.
base::Status Prepare(sqlite::Connection& conn) {
  if (conn.functions_ready) return base::Ok();
  TRY(RegisterFunctions(conn));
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
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  } functions[] = {{sql::kFoldFunction, 1, LowerFunction},
                   {sql::kContainsFoldFunction, 2, ContainsFoldFunction}};
  for (const auto& f : functions) {
    int rc = sqlite3_create_function_v2(conn.raw(), std::string(f.name).c_str(), f.args, flags,
                                        nullptr, f.fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return base::Fail(conn.LastError(rc));
  }
  return base::Ok();
}

base::Status PoolDriver::Run(const base::Context& ctx, const ConnFn& fn) {
  auto lease = TRY(pool_->Acquire(ctx));
  sqlite::Connection& conn = *lease;
  TRY(Prepare(conn));
  base::Status st;
  {
    sqlite::ContextBinding binding(conn, ctx);
    st = fn(conn);
  }
  if (conn.InTransaction()) {
    // A statement failed half-way through an explicit transaction: never hand it on open.
    (void)conn.ExecScript("ROLLBACK");
  }
  return st;
}

base::Status PoolDriver::RunInTx(const base::Context& ctx, const ConnFn& fn) {
  return Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
    TRY(conn.Exec("BEGIN IMMEDIATE"));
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

base::Result<std::shared_ptr<TxDriver>> PoolDriver::Begin(const base::Context& ctx, TxMode mode) {
  auto lease = TRY(pool_->Acquire(ctx));
  sqlite::Connection& conn = *lease;
  TRY(Prepare(conn));
  {
    sqlite::ContextBinding binding(conn, ctx);
    TRY(conn.Exec(mode == TxMode::Read ? "BEGIN" : "BEGIN IMMEDIATE"));
  }
  return std::make_shared<TxDriver>(std::move(lease), ctx, mode);
}

TxDriver::~TxDriver() {
  std::lock_guard lock(mu_);
  if (done_ || !lease_) return;
  done_ = true;
  // A read transaction has nothing to undo: its end releases the snapshot (a cached statement).
  if (mode_ == TxMode::Read && lease_->Exec("COMMIT")) return;
  (void)lease_->ExecScript("ROLLBACK");
  if (lease_->InTransaction()) lease_.Discard();
}

base::Status TxDriver::Run(const base::Context& ctx, const ConnFn& fn) {
  std::lock_guard lock(mu_);
  if (done_) return base::Fail(TxDoneError());
  // An ended context stops the operation before it reaches the database.
  if (auto err = ctx.Err()) return base::Fail(*err);
  sqlite::ContextBinding binding(*lease_, ctx);
  return fn(*lease_);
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
