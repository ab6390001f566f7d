// Where statements go: the connection pool, or one open transaction.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "base/context.hpp"
#include "base/error.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/pool.hpp"

namespace ent {

using ConnFn = std::function<base::Status(sqlite::Connection&)>;

// What a transaction begins with.
enum class TxMode {
  // BEGIN IMMEDIATE: takes the write lock at once, so that a write later in the transaction
  // never fails on a lock that a reader upgraded first.
  Write,
  // BEGIN (deferred): reads one snapshot of the database on one connection and takes no write
  // lock; ending it commits nothing.
  Read,
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Runs fn on a connection bound to the context (statements stop when it ends).
  virtual base::Status Run(const base::Context& ctx, const ConnFn& fn) = 0;
  // Runs fn inside a transaction: a short one of its own on the pool, or the open transaction
  // (whose commit and rollback stay with its owner).
  virtual base::Status RunInTx(const base::Context& ctx, const ConnFn& fn) = 0;
  virtual bool IsTx() const = 0;
  virtual base::Status Close() = 0;
};

class PoolDriver : public Driver {
 public:
  explicit PoolDriver(std::shared_ptr<sqlite::Pool> pool) : pool_(std::move(pool)) {}
  base::Status Run(const base::Context& ctx, const ConnFn& fn) override;
  base::Status RunInTx(const base::Context& ctx, const ConnFn& fn) override;
  bool IsTx() const override { return false; }
  base::Status Close() override { return pool_->Close(); }
  const std::shared_ptr<sqlite::Pool>& pool() const { return pool_; }
  // Begins a transaction holding one connection until it ends.
  base::Result<std::shared_ptr<class TxDriver>> Begin(const base::Context& ctx,
                                                      TxMode mode = TxMode::Write);

 private:
  std::shared_ptr<sqlite::Pool> pool_;
};

class TxDriver : public Driver {
 public:
  TxDriver(sqlite::Lease lease, base::Context ctx, TxMode mode = TxMode::Write)
      : lease_(std::move(lease)), ctx_(std::move(ctx)), mode_(mode) {}
  ~TxDriver() override;
  base::Status Run(const base::Context& ctx, const ConnFn& fn) override;
  base::Status RunInTx(const base::Context& ctx, const ConnFn& fn) override { return Run(ctx, fn); }
  bool IsTx() const override { return true; }
  base::Status Close() override { return base::Ok(); }  // closes nothing
  base::Status Commit();
  base::Status Rollback();

 private:
  base::Status Finish(const char* sql);
  std::mutex mu_;
  sqlite::Lease lease_;
  base::Context ctx_;
  TxMode mode_;
  bool done_ = false;
};

// Registers the SQL functions that statements of the entity layer use.
base::Status RegisterFunctions(sqlite::Connection& conn);

}  // namespace ent
