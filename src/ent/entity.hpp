// Entity descriptors and change sets: what the shared builders and queries know of an entity.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "ent/schema/table.hpp"
#include "ent/sql.hpp"
#include "ent/timeform.hpp"
#include "ent/value.hpp"
#include "sqlite/connection.hpp"

namespace ent {

enum class NullMode { Required, Optional, EdgeRef };

namespace defs {
using schema::Default;
inline const Default NoDefault = Default::None();
inline const Default Now = Default::Now();
// The current time on create and on every update that does not set the field.
struct NowUpdateTag {};
inline const NowUpdateTag NowUpdate{};
inline Default Text(std::string v) {
  return Default::Text(std::move(v));
}
inline Default Bool(bool v) {
  return Default::Bool(v);
}
inline Default Int(int64_t v) {
  return Default::Int(v);
}
}  // namespace defs

namespace rules {
struct RuleSpec {
  schema::Rule rule = schema::Rule::None;
  std::vector<std::string> values;
};
inline const RuleSpec NoRule{};
inline const RuleSpec NotEmpty{schema::Rule::NotEmpty, {}};
inline const RuleSpec Positive{schema::Rule::Positive, {}};
inline const RuleSpec NonNegative{schema::Rule::NonNegative, {}};
template <class Values>
RuleSpec EnumOf(const Values& values) {
  return RuleSpec{schema::Rule::Enum,
                  std::vector<std::string>(std::begin(values), std::end(values))};
}
}  // namespace rules

// One entry of an entity's field list (made by ENT_FIELD_SPEC).
template <class R>
struct FieldSpec {
  struct DefaultArg {
    schema::Default def;
    bool update_now = false;
    DefaultArg(schema::Default d) : def(std::move(d)) {}  // NOLINT: implicit by design
    DefaultArg(defs::NowUpdateTag) : def(schema::Default::Now()), update_now(true) {}  // NOLINT
  };
  const char* column;
  schema::Kind kind;
  NullMode null;
  DefaultArg def;
  rules::RuleSpec rule;
  Value (*get)(const R&);
  void (*set)(R&, const Value&);
  base::Status (*read)(R&, const sqlite::Stmt&, int, std::string_view, TimeForm*);
};

// What every builder and query needs of an entity, without its record type.
struct EntityInfo {
  EntityInfo() = default;
  EntityInfo(const EntityInfo&) = delete;  // `fields` points into `table`
  EntityInfo& operator=(const EntityInfo&) = delete;
  EntityInfo(EntityInfo&&) = default;
  EntityInfo& operator=(EntityInfo&&) = default;

  std::string name;  // "ClientSource"
  schema::Table table;
  std::vector<const schema::Column*> fields;  // entity field order (pointers into `table`)
  std::vector<std::string> columns;           // "id", then the fields in entity order
  std::string select_list;    // "`table`.`id`, `table`.`field`, ..." of every column, in that order
  int edge_ref = -1;          // field index of the required edge's column, or -1
  std::string edge_ref_name;  // that edge's name ("source")

  int FieldIndex(std::string_view column) const;
  bool ValidColumn(std::string_view column) const;
};

template <class R>
struct FieldAccess {
  Value (*get)(const R&);
  void (*set)(R&, const Value&);
  base::Status (*read)(R&, const sqlite::Stmt&, int, std::string_view, TimeForm*);
};

template <class R>
struct EntityDesc : EntityInfo {
  std::vector<FieldAccess<R>> access;  // per field index
};

// Builds an entity's descriptor and table definition from its field list: the table order puts
// an EdgeRef column last; `id` comes first. `retired_indexes` names the indexes of earlier
// versions that the file loses.
void FillInfo(EntityInfo& info, std::string entity, std::vector<schema::Column> fields,
              const std::vector<NullMode>& modes, std::vector<schema::Index> indexes,
              std::vector<schema::ForeignKey> fks, std::string edge_ref_name,
              std::vector<std::string> retired_indexes);

template <class R>
EntityDesc<R> BuildDesc(std::string entity, std::vector<FieldSpec<R>> specs,
                        std::vector<schema::Index> indexes,
                        std::vector<schema::ForeignKey> fks = {}, std::string edge_ref_name = "",
                        std::vector<std::string> retired_indexes = {}) {
  EntityDesc<R> d;
  std::vector<schema::Column> cols;
  std::vector<NullMode> modes;
  for (auto& s : specs) {
    schema::Column c = schema::Col(s.column, s.kind);
    c.nullable = s.null == NullMode::Optional;
    c.def = s.def.def;
    c.update_now = s.def.update_now;
    c.rule = s.rule.rule;
    c.enum_values = s.rule.values;
    cols.push_back(std::move(c));
    modes.push_back(s.null);
    d.access.push_back({s.get, s.set, s.read});
  }
  FillInfo(d, std::move(entity), std::move(cols), modes, std::move(indexes), std::move(fks),
           std::move(edge_ref_name), std::move(retired_indexes));
  return d;
}

enum class Op : uint32_t { Create = 1, UpdateOne = 4, Update = 2, Delete = 8, DeleteOne = 16 };
std::string OpString(Op op);

// The pending changes of one write.
struct Mutation {
  Op op;
  std::optional<int64_t> id;
  std::vector<std::optional<Value>> values;
  std::vector<std::optional<int64_t>> adds;
  std::vector<bool> cleared;
  // The required edge is marked cleared; its column value (the edge's id) stays.
  bool edge_cleared = false;
  std::vector<std::function<void(SqlWriter&)>> predicates;

  Mutation(const EntityInfo& info, Op o)
      : op(o), values(info.fields.size()), adds(info.fields.size()), cleared(info.fields.size()) {}
  // A value replaces a pending one and drops a pending addition and clear.
  void Set(int i, Value v) {
    values[i] = std::move(v);
    adds[i].reset();
    cleared[i] = false;
  }
  // An addition sums with a pending one; a pending value stays (the addition wins in the write).
  void Add(int i, int64_t d) { adds[i] = adds[i].value_or(0) + d; }
  void Clear(int i) {
    values[i].reset();
    adds[i].reset();
    cleared[i] = true;
  }
};

// Shared steps of the write builders (entity_ops.cpp).
namespace ops {
// Fills the create defaults of unset fields, in field order (each "now" is its own reading).
void ApplyCreateDefaults(const EntityInfo& info, Mutation& m);
void ApplyUpdateDefaults(const EntityInfo& info, Mutation& m);
// Missing required fields, validators and the required edge, in field order.
base::Status CheckCreate(const EntityInfo& info, const Mutation& m);
base::Status CheckUpdate(const EntityInfo& info, const Mutation& m);
// The validator of one column, or none; the text names neither entity nor field.
std::optional<base::Error> Validate(const EntityInfo& info, const schema::Column& c,
                                    const Value& v);
// INSERT of the rows; returns the new ids in row order.
base::Result<std::vector<int64_t>> Insert(sqlite::Connection& conn, const EntityInfo& info,
                                          const std::vector<const Mutation*>& rows);
// One INSERT of the row that, when a row with the same values in the `conflict` columns (a
// unique index) exists, sets that row's `update` columns to the row's values instead; the id of
// the row written.
base::Result<int64_t> Upsert(sqlite::Connection& conn, const EntityInfo& info, const Mutation& m,
                             const std::vector<std::string_view>& conflict,
                             const std::vector<std::string_view>& update);
// UPDATE of the rows the predicates (and, for update-one, the id) select; changed-row count.
base::Result<int64_t> Update(sqlite::Connection& conn, const EntityInfo& info, const Mutation& m);
base::Result<int64_t> Delete(sqlite::Connection& conn, const EntityInfo& info, const Mutation& m);
// The same DELETE, answering the ids of the rows it deleted.
base::Result<std::vector<int64_t>> DeleteReturningIDs(sqlite::Connection& conn,
                                                      const EntityInfo& info, const Mutation& m);
// Whether a row with the id matches the predicates.
base::Result<bool> ExistsWith(sqlite::Connection& conn, const EntityInfo& info, const Mutation& m);
// Prepares a statement and binds the writer's arguments; texts and blobs are bound in place, so
// the writer must outlive the statement.
base::Result<sqlite::Stmt> PrepareBound(sqlite::Connection& conn, SqlWriter& w);
}  // namespace ops

}  // namespace ent

namespace ent {
// The validator of an enum column as a function of the constant module.
base::Status ValidateEnum(const EntityInfo& info, std::string_view column, std::string_view value);
}  // namespace ent
