// The query builder, written once for every entity E: predicates, order terms, limit, offset,
// distinct rows, selected fields, eager loading (through E's edge mixin) and the fetch
// operations All, First, Only, IDs, Count and Exist.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"
#include "ent/builders.hpp"
#include "ent/driver.hpp"
#include "ent/entity.hpp"
#include "ent/errors.hpp"

namespace ent {

// An offset without a limit is sent with the largest 32-bit limit.
inline constexpr int64_t kNoLimit = 2147483647;

namespace detail {

struct QuerySpec {
  std::vector<std::function<void(SqlWriter&)>> predicates;
  std::vector<OrderTerm> order;
  std::optional<int64_t> limit, offset;
  std::optional<bool> unique;
  std::vector<std::string> fields;
};

// Field indexes of the selected columns (after id), or an "invalid field" error.
base::Result<std::vector<int>> SelectedFields(const EntityInfo& info, const QuerySpec& q);
// SELECT of the row query; `cols` are the field indexes after the id.
base::Status RenderSelect(SqlWriter& w, const EntityInfo& info, const QuerySpec& q,
                          const std::vector<int>& cols, bool ids_only);
base::Status RenderCount(SqlWriter& w, const EntityInfo& info, const QuerySpec& q,
                         const std::vector<int>& cols);

}  // namespace detail

template <class E>
class Query : public E::template QueryEdges<Query<E>> {
 public:
  using Record = typename E::Record;
  using Loader = std::function<base::Status(const base::Context&, const std::shared_ptr<Driver>&,
                                            std::vector<Record>&)>;

  explicit Query(std::shared_ptr<Driver> drv) : drv_(std::move(drv)) {}

  template <class... P>
  Query& Where(P... preds) {
    (spec_.predicates.push_back(std::move(preds.render)), ...);
    return *this;
  }
  Query& Where(const std::vector<Pred<E>>& preds) {
    for (const auto& p : preds) spec_.predicates.push_back(p.render);
    return *this;
  }
  Query& Limit(int64_t n) {
    spec_.limit = n;
    return *this;
  }
  Query& Offset(int64_t n) {
    spec_.offset = n;
    return *this;
  }
  Query& Unique(bool u) {
    spec_.unique = u;
    return *this;
  }
  template <class... O>
  Query& Order(O... terms) {
    (spec_.order.push_back(std::move(terms)), ...);
    return *this;
  }
  // Reads only these columns (plus id); other members keep their empty values.
  template <class... S>
  Query& Select(S... columns) {
    (spec_.fields.push_back(std::string(columns)), ...);
    return *this;
  }
  Query Clone() const { return *this; }

  base::Result<std::vector<Record>> All(const base::Context& ctx) {
    const auto& d = E::Desc();
    std::vector<std::string> saved = spec_.fields;
    for (const std::string& f : required_fields_) {
      if (!spec_.fields.empty() &&
          std::find(spec_.fields.begin(), spec_.fields.end(), f) == spec_.fields.end()) {
        spec_.fields.push_back(f);
      }
    }
    auto selected = detail::SelectedFields(d, spec_);
    spec_.fields = saved;
    std::vector<int> cols = TRY(std::move(selected));
    SqlWriter w(d.table.name);
    TRY(detail::RenderSelect(w, d, spec_, cols, false));
    std::vector<Record> out;
    if (spec_.limit && *spec_.limit > 0)
      out.reserve(static_cast<size_t>(std::min<int64_t>(*spec_.limit, 256)));
    TRY(drv_->Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
      auto stmt = TRY(ops::PrepareBound(conn, w));
      std::vector<TimeForm> hints(cols.size(), TimeForm::Unknown);
      for (;;) {
        auto step = TRY(stmt.Step());
        if (!step) break;
        Record r{};
        TRY(detail::ReadRow(d, stmt, cols, hints, r));
        out.push_back(std::move(r));
      }
      return base::Ok();
    }));
    if (out.empty()) return out;
    for (const Loader& load : loaders_) {
      TRY(load(ctx, drv_, out));
    }
    return out;
  }

  base::Result<Record> First(const base::Context& ctx) {
    spec_.limit = 1;
    auto all = TRY(All(ctx));
    if (all.empty()) return base::Fail(NewNotFoundError(E::Desc().table.label));
    return std::move(all.front());
  }

  base::Result<Record> Only(const base::Context& ctx) {
    spec_.limit = 2;
    auto all = TRY(All(ctx));
    if (all.empty()) return base::Fail(NewNotFoundError(E::Desc().table.label));
    if (all.size() > 1) return base::Fail(NewNotSingularError(E::Desc().table.label));
    return std::move(all.front());
  }

  base::Result<std::vector<int64_t>> IDs(const base::Context& ctx) {
    const auto& d = E::Desc();
    SqlWriter w(d.table.name);
    TRY(detail::RenderSelect(w, d, spec_, {}, true));
    std::vector<int64_t> ids;
    TRY(drv_->Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
      auto stmt = TRY(ops::PrepareBound(conn, w));
      for (;;) {
        auto step = TRY(stmt.Step());
        if (!step) break;
        ids.push_back(stmt.ColumnInt(0));
      }
      return base::Ok();
    }));
    return ids;
  }

  base::Result<int64_t> FirstID(const base::Context& ctx) {
    spec_.limit = 1;
    auto ids = TRY(IDs(ctx));
    if (ids.empty()) return base::Fail(NewNotFoundError(E::Desc().table.label));
    return ids.front();
  }

  base::Result<int64_t> OnlyID(const base::Context& ctx) {
    spec_.limit = 2;
    auto ids = TRY(IDs(ctx));
    if (ids.empty()) return base::Fail(NewNotFoundError(E::Desc().table.label));
    if (ids.size() > 1) return base::Fail(NewNotSingularError(E::Desc().table.label));
    return ids.front();
  }

  // Matching rows; order terms are dropped.
  base::Result<int64_t> Count(const base::Context& ctx) {
    const auto& d = E::Desc();
    auto cols = TRY(detail::SelectedFields(d, spec_));
    SqlWriter w(d.table.name);
    TRY(detail::RenderCount(w, d, spec_, cols));
    int64_t n = 0;
    TRY(drv_->Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
      auto stmt = TRY(ops::PrepareBound(conn, w));
      auto step = TRY(stmt.Step());
      n = step ? stmt.ColumnInt(0) : 0;
      return base::Ok();
    }));
    return n;
  }

  base::Result<bool> Exist(const base::Context& ctx) {
    auto id = FirstID(ctx);
    if (id) return true;
    if (IsNotFound(id.error())) return false;
    return base::Fail(base::Error::Wrap("ent: check existence: ", id.error()));
  }

  // For edge mixins: eager loads run after the row query, one statement per edge.
  void AddLoader(Loader l) { loaders_.push_back(std::move(l)); }
  // A column that eager loading needs even when fields are selected.
  void RequireField(std::string f) { required_fields_.push_back(std::move(f)); }
  const std::shared_ptr<Driver>& driver() const { return drv_; }

 private:
  std::shared_ptr<Driver> drv_;
  detail::QuerySpec spec_;
  std::vector<Loader> loaders_;
  std::vector<std::string> required_fields_;
};

// Edge mixin of entities without edges.
template <class D>
struct NoEdges {};

}  // namespace ent
