// The entity-access client: one per process, safe for concurrent use; and the transaction handle
// with the same per-entity accessors bound to one database transaction.
#pragma once

#include <memory>

#include "ent/clientappupdatepolicy/clientappupdatepolicy.hpp"
#include "ent/clientasset/clientasset.hpp"
#include "ent/clientassetlink/clientassetlink.hpp"
#include "ent/clientinstallhistory/clientinstallhistory.hpp"
#include "ent/clientsetting/clientsetting.hpp"
#include "ent/clientsource/clientsource.hpp"
#include "ent/clientsourceapp/clientsourceapp.hpp"
#include "ent/clientsyncsetting/clientsyncsetting.hpp"
#include "ent/driver.hpp"
#include "ent/entity_client.hpp"
#include "sqlite/pool.hpp"

namespace ent {

class Tx;

// The per-entity accessors shared by Client and Tx.
class EntityClients {
 public:
  explicit EntityClients(std::shared_ptr<Driver> drv) : drv_(std::move(drv)) {}
  ClientAppUpdatePolicyClient ClientAppUpdatePolicy() const {
    return ClientAppUpdatePolicyClient(drv_);
  }
  ClientAssetClient ClientAsset() const { return ClientAssetClient(drv_); }
  ClientAssetLinkClient ClientAssetLink() const { return ClientAssetLinkClient(drv_); }
  ClientInstallHistoryClient ClientInstallHistory() const {
    return ClientInstallHistoryClient(drv_);
  }
  ClientSettingClient ClientSetting() const { return ClientSettingClient(drv_); }
  ClientSourceClient ClientSource() const { return ClientSourceClient(drv_); }
  ClientSourceAppClient ClientSourceApp() const { return ClientSourceAppClient(drv_); }
  ClientSyncSettingClient ClientSyncSetting() const { return ClientSyncSettingClient(drv_); }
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
  // Begins a read transaction: the reads through it share one connection and see one snapshot,
  // and no write lock is taken. It ends when the handle goes away (or at Commit or Rollback);
  // until then this thread must not use the pool otherwise. Refused like Tx on a client bound
  // to a transaction.
  base::Result<ent::Tx> ReadTx(const base::Context& ctx) const;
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
