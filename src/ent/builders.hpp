// The write builders, written once for every entity E (a traits type with `Record`, `Desc()`,
// and the typed setter mixins generated from its field list).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"
#include "ent/driver.hpp"
#include "ent/entity.hpp"
#include "ent/errors.hpp"
#include "ent/schema/ddl.hpp"

namespace ent {

template <class E>
class Query;

namespace detail {

// Reads one result row into a record; `cols` are the field indexes of columns 1.. (column 0 is
// always the id).
template <class R>
base::Status ReadRow(const EntityDesc<R>& d, const sqlite::Stmt& st, const std::vector<int>& cols,
                     std::vector<TimeForm>& hints, R& r) {
  r.ID = st.ColumnIsNull(0) ? 0 : st.ColumnInt(0);
  for (size_t k = 0; k < cols.size(); ++k) {
    int f = cols[k];
    TRY(d.access[f].read(r, st, static_cast<int>(k + 1), d.fields[f]->name, &hints[k]));
  }
  return base::Ok();
}

// The record a create wrote: id and every pending value.
template <class R>
R RecordFromMutation(const EntityDesc<R>& d, const Mutation& m, int64_t id) {
  R r{};
  r.ID = id;
  for (size_t i = 0; i < d.fields.size(); ++i) {
    if (m.values[i]) d.access[i].set(r, *m.values[i]);
  }
  return r;
}

// SELECT of all columns (or the chosen fields) of one row by id.
template <class R>
base::Result<std::optional<R>> SelectByID(sqlite::Connection& conn, const EntityDesc<R>& d,
                                          int64_t id, const std::vector<int>& cols) {
  SqlWriter w(d.table.name);
  w.Raw("SELECT ").Column("id");
  for (int f : cols) w.Raw(", ").Column(d.fields[f]->name);
  w.Raw(" FROM ").Ident(d.table.name).Raw(" WHERE ").Column("id").Raw(" = ").Arg(id);
  auto st = TRY(ops::PrepareBound(conn, w));
  auto step = TRY(st.Step());
  if (!step) return std::optional<R>();
  R r{};
  std::vector<TimeForm> hints(cols.size(), TimeForm::Unknown);
  TRY(ReadRow(d, st, cols, hints, r));
  return std::optional<R>(std::move(r));
}

inline std::vector<int> AllFields(const EntityInfo& info) {
  std::vector<int> cols(info.fields.size());
  for (size_t i = 0; i < cols.size(); ++i) cols[i] = static_cast<int>(i);
  return cols;
}

}  // namespace detail

template <class E>
class CreateBuilder : public E::template CreateSetters<CreateBuilder<E>> {
 public:
  using Record = typename E::Record;
  explicit CreateBuilder(std::shared_ptr<Driver> drv)
      : drv_(std::move(drv)), mutation_(E::Desc(), Op::Create) {}

  CreateBuilder& SetField(int i, Value v) {
    mutation_.Set(i, std::move(v));
    return *this;
  }
  Mutation& mutation() { return mutation_; }

  // The new record: its id and every value written, defaults included.
  base::Result<Record> Save(const base::Context& ctx) {
    TRY(Run(ctx));
    return detail::RecordFromMutation(E::Desc(), mutation_, *mutation_.id);
  }
  base::Status Exec(const base::Context& ctx) { return Run(ctx); }

  // Saves as one statement that, when a row with the same values in the `conflict` columns (a
  // unique index) exists already, sets that row's `update` columns to this create's values
  // instead (INSERT ... ON CONFLICT ... DO UPDATE). Defaults and checks run as for Save; of
  // concurrent upserts of one key none fails, and the last one's values stay. The id of the row
  // written.
  base::Result<int64_t> Upsert(const base::Context& ctx,
                               const std::vector<std::string_view>& conflict,
                               const std::vector<std::string_view>& update) {
    const auto& d = E::Desc();
    ops::ApplyCreateDefaults(d, mutation_);
    TRY(ops::CheckCreate(d, mutation_));
    int64_t id = 0;
    TRY(drv_->Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
      id = TRY(ops::Upsert(conn, d, mutation_, conflict, update));
      return base::Ok();
    }));
    mutation_.id = id;
    return id;
  }

 private:
  template <class>
  friend class CreateBulkBuilder;

  base::Status Run(const base::Context& ctx) {
    const auto& d = E::Desc();
    ops::ApplyCreateDefaults(d, mutation_);
    TRY(ops::CheckCreate(d, mutation_));
    std::vector<int64_t> ids;
    TRY(drv_->Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
      auto r = TRY(ops::Insert(conn, d, {&mutation_}));
      ids = std::move(r);
      return base::Ok();
    }));
    mutation_.id = ids.at(0);
    return base::Ok();
  }

  std::shared_ptr<Driver> drv_;
  Mutation mutation_;
};

template <class E>
class CreateBulkBuilder {
 public:
  using Record = typename E::Record;
  CreateBulkBuilder(std::shared_ptr<Driver> drv, std::vector<CreateBuilder<E>> builders)
      : drv_(std::move(drv)), builders_(std::move(builders)) {}

  // One INSERT for all rows (split only when SQLite's parameter limit demands; then still all
  // or nothing); the new records in builder order.
  base::Result<std::vector<Record>> Save(const base::Context& ctx) {
    TRY(Run(ctx));
    const auto& d = E::Desc();
    std::vector<Record> out;
    out.reserve(builders_.size());
    for (auto& b : builders_) {
      out.push_back(detail::RecordFromMutation(d, b.mutation_, *b.mutation_.id));
    }
    return out;
  }
  // As Save, without making the records.
  base::Status Exec(const base::Context& ctx) { return Run(ctx); }
  // As Save, giving only the new rows' ids in builder order.
  base::Result<std::vector<int64_t>> SaveIDs(const base::Context& ctx) {
    TRY(Run(ctx));
    std::vector<int64_t> ids;
    ids.reserve(builders_.size());
    for (auto& b : builders_) ids.push_back(*b.mutation_.id);
    return ids;
  }

 private:
  base::Status Run(const base::Context& ctx) {
    const auto& d = E::Desc();
    if (builders_.empty()) return base::Ok();
    for (auto& b : builders_) ops::ApplyCreateDefaults(d, b.mutation_);
    std::vector<const Mutation*> rows;
    rows.reserve(builders_.size());
    for (auto& b : builders_) {
      TRY(ops::CheckCreate(d, b.mutation_));
      rows.push_back(&b.mutation_);
    }
    std::vector<int64_t> ids;
    TRY(drv_->Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
      auto r = TRY(ops::Insert(conn, d, rows));
      ids = std::move(r);
      return base::Ok();
    }));
    for (size_t i = 0; i < builders_.size(); ++i) builders_[i].mutation_.id = ids.at(i);
    return base::Ok();
  }

  std::shared_ptr<Driver> drv_;
  std::vector<CreateBuilder<E>> builders_;
};

template <class E, class Self>
class UpdateBase : public E::template UpdateSetters<Self> {
 public:
  Self& SetField(int i, Value v) {
    mutation_.Set(i, std::move(v));
    return self();
  }
  Self& ClearField(int i) {
    mutation_.Clear(i);
    return self();
  }
  Self& AddField(int i, int64_t v) {
    mutation_.Add(i, v);
    return self();
  }
  template <class... P>
  Self& Where(P... preds) {
    (mutation_.predicates.push_back(std::move(preds.render)), ...);
    return self();
  }
  Mutation& mutation() { return mutation_; }

 protected:
  UpdateBase(std::shared_ptr<Driver> drv, Op op) : drv_(std::move(drv)), mutation_(E::Desc(), op) {}
  Self& self() { return static_cast<Self&>(*this); }
  std::shared_ptr<Driver> drv_;
  Mutation mutation_;
};

template <class E>
class UpdateBuilder : public UpdateBase<E, UpdateBuilder<E>> {
 public:
  explicit UpdateBuilder(std::shared_ptr<Driver> drv)
      : UpdateBase<E, UpdateBuilder<E>>(std::move(drv), Op::Update) {}

  // The number of rows changed.
  base::Result<int64_t> Save(const base::Context& ctx) {
    const auto& d = E::Desc();
    ops::ApplyUpdateDefaults(d, this->mutation_);
    TRY(ops::CheckUpdate(d, this->mutation_));
    int64_t n = 0;
    TRY(this->drv_->Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
      auto r = TRY(ops::Update(conn, d, this->mutation_));
      n = r;
      return base::Ok();
    }));
    return n;
  }
  base::Status Exec(const base::Context& ctx) {
    TRY(Save(ctx));
    return base::Ok();
  }
};

template <class E>
class UpdateOneBuilder : public UpdateBase<E, UpdateOneBuilder<E>> {
 public:
  using Record = typename E::Record;
  UpdateOneBuilder(std::shared_ptr<Driver> drv, std::optional<int64_t> id)
      : UpdateBase<E, UpdateOneBuilder<E>>(std::move(drv), Op::UpdateOne) {
    this->mutation_.id = id;
  }

  // Columns to read back after the update (all when none are named).
  template <class... S>
  UpdateOneBuilder& Select(S... columns) {
    fields_ = {std::string(columns)...};
    return *this;
  }

  // Updates the row and reads it back, in one transaction (the caller's, inside a Tx).
  base::Result<Record> Save(const base::Context& ctx) {
    const auto& d = E::Desc();
    ops::ApplyUpdateDefaults(d, this->mutation_);
    TRY(ops::CheckUpdate(d, this->mutation_));
    if (!this->mutation_.id) {
      return base::Fail(
          NewValidationError("id", base::Error(base::ErrorKind::Validation,
                                               "ent: missing \"" + d.name + ".id\" for update")));
    }
    std::vector<int> cols;
    for (const std::string& f : fields_) {
      if (f == "id") continue;
      int i = d.FieldIndex(f);
      if (i < 0) {
        return base::Fail(NewValidationError(
            f, base::Error(base::ErrorKind::Validation,
                           "ent: invalid field " + base::Quote(f) + " for query")));
      }
      cols.push_back(i);
    }
    if (fields_.empty()) cols = detail::AllFields(d);
    std::optional<Record> out;
    TRY(this->drv_->RunInTx(ctx, [&](sqlite::Connection& conn) -> base::Status {
      auto n = TRY(ops::Update(conn, d, this->mutation_));
      if (n == 0 && !this->mutation_.predicates.empty()) {
        auto exists = TRY(ops::ExistsWith(conn, d, this->mutation_));
        if (!exists) return base::Fail(NewNotFoundError(d.table.label));
      }
      auto row = TRY(detail::SelectByID(conn, d, *this->mutation_.id, cols));
      if (!row) return base::Fail(NewNotFoundError(d.table.label));
      out = std::move(row);
      return base::Ok();
    }));
    return std::move(*out);
  }
  base::Status Exec(const base::Context& ctx) {
    TRY(Save(ctx));
    return base::Ok();
  }

 private:
  std::vector<std::string> fields_;
};

template <class E>
class DeleteBuilder {
 public:
  explicit DeleteBuilder(std::shared_ptr<Driver> drv, Op op = Op::Delete)
      : drv_(std::move(drv)), mutation_(E::Desc(), op) {}
  template <class... P>
  DeleteBuilder& Where(P... preds) {
    (mutation_.predicates.push_back(std::move(preds.render)), ...);
    return *this;
  }
  // The number of rows deleted.
  base::Result<int64_t> Exec(const base::Context& ctx) {
    int64_t n = 0;
    TRY(drv_->Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
      auto r = TRY(ops::Delete(conn, E::Desc(), mutation_));
      n = r;
      return base::Ok();
    }));
    return n;
  }
  // The ids of the rows deleted, in no particular order.
  base::Result<std::vector<int64_t>> ExecIDs(const base::Context& ctx) {
    std::vector<int64_t> ids;
    TRY(drv_->Run(ctx, [&](sqlite::Connection& conn) -> base::Status {
      ids = TRY(ops::DeleteReturningIDs(conn, E::Desc(), mutation_));
      return base::Ok();
    }));
    return ids;
  }
  Mutation& mutation() { return mutation_; }

 private:
  std::shared_ptr<Driver> drv_;
  Mutation mutation_;
};

template <class E>
class DeleteOneBuilder {
 public:
  DeleteOneBuilder(std::shared_ptr<Driver> drv, int64_t id) : del_(std::move(drv), Op::DeleteOne) {
    del_.mutation().id = id;
    del_.mutation().predicates.push_back([id](SqlWriter& w) { w.Column("id").Raw(" = ").Arg(id); });
  }
  template <class... P>
  DeleteOneBuilder& Where(P... preds) {
    del_.Where(std::move(preds)...);
    return *this;
  }
  // NotFoundError when no row was deleted.
  base::Status Exec(const base::Context& ctx) {
    auto n = TRY(del_.Exec(ctx));
    if (n == 0) return base::Fail(NewNotFoundError(E::Desc().table.label));
    return base::Ok();
  }

 private:
  DeleteBuilder<E> del_;
};

}  // namespace ent
