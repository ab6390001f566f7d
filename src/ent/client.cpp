/*
 * Builds clients over a pool and starts their transactions. Tx and ReadTx differ only in the mode
 * they pass to Begin.
 */
#include "ent/client.hpp"

namespace ent {

Client Client::New(std::shared_ptr<sqlite::Pool> pool) {
  return Client(std::make_shared<PoolDriver>(std::move(pool)));
}

namespace {

base::Result<ent::Tx> Begin(const std::shared_ptr<Driver>& drv, const base::Context& ctx,
                            TxMode mode) {
  // Must precede the cast below, which is unchecked and relies on a driver outside a transaction
  // being a PoolDriver.
  if (drv->IsTx()) return base::Fail(ErrTxStarted());
  auto* pool = static_cast<PoolDriver*>(drv.get());
  auto tx = pool->Begin(ctx, mode);
  if (!tx) return base::Fail(base::Error::Wrap("ent: starting a transaction: ", tx.error()));
  return ent::Tx(std::move(*tx));
}

}  // namespace

base::Result<ent::Tx> Client::Tx(const base::Context& ctx) const {
  return Begin(drv_, ctx, TxMode::Write);
}

base::Result<ent::Tx> Client::ReadTx(const base::Context& ctx) const {
  return Begin(drv_, ctx, TxMode::Read);
}

}  // namespace ent
