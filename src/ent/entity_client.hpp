// The entity client: the entry point of every operation on one entity.
#pragma once

#include <memory>
#include <vector>

#include "ent/builders.hpp"
#include "ent/query.hpp"

namespace ent {

// Holds nothing but the shared driver: each method returns a new builder or query constructed from
// it, so starting one operation leaves no trace in the client.
template <class E>
class EntityClient {
 public:
  using Record = typename E::Record;
  explicit EntityClient(std::shared_ptr<Driver> drv) : drv_(std::move(drv)) {}

  CreateBuilder<E> Create() const { return CreateBuilder<E>(drv_); }
  CreateBulkBuilder<E> CreateBulk(std::vector<CreateBuilder<E>> builders) const {
    return CreateBulkBuilder<E>(drv_, std::move(builders));
  }
  UpdateBuilder<E> Update() const { return UpdateBuilder<E>(drv_); }
  // Only `r.ID` is passed on, so edits made to the other members of `r` do not reach the update.
  UpdateOneBuilder<E> UpdateOne(const Record& r) const { return UpdateOneBuilder<E>(drv_, r.ID); }
  UpdateOneBuilder<E> UpdateOneID(int64_t id) const { return UpdateOneBuilder<E>(drv_, id); }
  DeleteBuilder<E> Delete() const { return DeleteBuilder<E>(drv_); }
  DeleteOneBuilder<E> DeleteOne(const Record& r) const { return DeleteOneBuilder<E>(drv_, r.ID); }
  DeleteOneBuilder<E> DeleteOneID(int64_t id) const { return DeleteOneBuilder<E>(drv_, id); }
  ent::Query<E> Query() const { return ent::Query<E>(drv_); }
  // Runs as an ordinary query with one predicate, so a missing row is reported the way Only
  // reports it. The lambda captures `id` by value and so does not depend on this call's parameter.
  base::Result<Record> Get(const base::Context& ctx, int64_t id) const {
    return Query()
        .Where(Pred<E>{[id](SqlWriter& w) { w.Column("id").Raw(" = ").Arg(id); }})
        .Only(ctx);
  }

 private:
  std::shared_ptr<Driver> drv_;
};

}  // namespace ent
