#include "ent/client.hpp"

namespace ent {

Client Client::New(std::shared_ptr<sqlite::Pool> pool) {
  return Client(std::make_shared<PoolDriver>(std::move(pool)));
}

base::Result<ent::Tx> Client::Tx(const base::Context& ctx) const {
  if (drv_->IsTx()) return base::Fail(ErrTxStarted());
  auto* pool = static_cast<PoolDriver*>(drv_.get());
  auto tx = pool->Begin(ctx);
  if (!tx) return base::Fail(base::Error::Wrap("ent: starting a transaction: ", tx.error()));
  return ent::Tx(std::move(*tx));
}

}  // namespace ent
