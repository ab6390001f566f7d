// The entity-access client: one per process, safe for concurrent use; and the transaction handle
// with the same per-entity accessors bound to one database transaction.
#pragma once

#include <memory>

#include "ent/clientsetting/clientsetting.hpp"
#include "ent/driver.hpp"
#include "ent/entity_client.hpp"
#include "sqlite/pool.hpp"

namespace ent {

class Tx;

// The per-entity accessors shared by Client and Tx.
class EntityClients {
 public:
  explicit EntityClients(std::shared_ptr<Driver> drv) : drv_(std::move(drv)) {}
  ClientSettingClient ClientSetting() const { return ClientSettingClient(drv_); }
  const std::shared_ptr<Driver>& driver() const { return drv_; }

 protected:
  std::shared_ptr<Driver> drv_;
};

class Client : public EntityClients {
 public:
  // A client over the connection pool.
  static Client New(std::shared_ptr<sqlite::Pool> pool);
  explicit Client(std::shared_ptr<Driver> drv) : EntityClients(std::move(drv)) {}

  // Begins a transaction; refused ("ent: cannot start a transaction within a transaction")
  // on a client that is itself bound to one.
  base::Result<ent::Tx> Tx(const base::Context& ctx) const;
  // Closes the pool; a client bound to a transaction closes nothing.
  base::Status Close() const { return drv_->Close(); }
};

class Tx : public EntityClients {
 public:
  explicit Tx(std::shared_ptr<TxDriver> drv) : EntityClients(drv), tx_(std::move(drv)) {}
  base::Status Commit() { return tx_->Commit(); }
  base::Status Rollback() { return tx_->Rollback(); }
  // A client bound to this transaction.
  ent::Client Client() const { return ent::Client(drv_); }

 private:
  std::shared_ptr<TxDriver> tx_;
};

}  // namespace ent
