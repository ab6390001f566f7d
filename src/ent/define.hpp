// One field list per entity, written once as an X-macro:
//
//   #define ENT_CLIENTSETTING_FIELDS(F)
//     F(UserID, user_id, String, Required, NoDefault, NotEmpty)
//     F(Value, value, Text, Required, Text(""), NoRule)
//     F(CreatedAt, created_at, Time, Required, Now, NoRule)
//   (each line of the real list ends with a backslash)
//
// Columns of F: record member, column, kind (Int Int64 String Text Bool Time Enum Bytes),
// null mode (Required: NOT NULL; Optional: nullable; EdgeRef: NOT NULL, the column of a required
// edge, placed last in the table), default (NoDefault, Text(".."), Bool(..), Int(..), Now,
// NowUpdate) and rule (NoRule, NotEmpty, Positive, NonNegative, EnumOf(values)).
//
// From it follow: the record members, the constant module (field names, indexes, predicates),
// the typed setters of the create and update builders, and the descriptor with the table
// definition, defaults and validators that the shared builders and queries use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ent/entity.hpp"
#include "ent/field.hpp"
#include "ent/sql.hpp"

// ---- record members ----
#define ENT_KIND(K) ::ent::schema::Kind::K
#define ENT_TYPE(K) ::ent::KindT<ENT_KIND(K)>
#define ENT_MEMBER_Required(K, M) ENT_TYPE(K) M{};
#define ENT_MEMBER_EdgeRef(K, M) ENT_TYPE(K) M{};
#define ENT_MEMBER_Optional(K, M) std::optional<ENT_TYPE(K)> M;
#define ENT_RECORD_MEMBER(M, col, K, N, D, R) ENT_MEMBER_##N(K, M)
#define ENT_RECORD_MEMBERS(FIELDS) FIELDS(ENT_RECORD_MEMBER)

// ---- constant module: field names and indexes ----
#define ENT_FIELD_NAME(M, col, K, N, D, R) inline constexpr std::string_view Field##M = #col;
#define ENT_FIELD_INDEX(M, col, K, N, D, R) k##M,
#define ENT_FIELD_CONSTANTS(FIELDS)                 \
  inline constexpr std::string_view FieldID = "id"; \
  FIELDS(ENT_FIELD_NAME)                            \
  enum FieldIndex : int { FIELDS(ENT_FIELD_INDEX) kFieldCount };

// ---- predicates ----
// Declared in the entity's header and defined once in its .cpp (ENT_MODULE_DEFINITIONS): each
// predicate builds a lambda into a std::function, and a thousand of them inline made every file
// that includes the client slow to compile. X is ENT_PRED_DECL or ENT_PRED_DEF.
#define ENT_PRED_DECL(signature, ...) signature;
#define ENT_PRED_DEF(signature, ...) signature __VA_ARGS__
#define ENT_PRED_CMP(X, E, M, col, K, name, op)                                    \
  X(::ent::Pred<E> M##name(ENT_TYPE(K) v), {                                       \
    return {[v = ::ent::ToValue<ENT_KIND(K)>(std::move(v))](::ent::SqlWriter& w) { \
      ::ent::sql::Compare(w, #col, op, v);                                         \
    }};                                                                            \
  })
#define ENT_PRED_IN(X, E, M, col, K, name, negate)                             \
  X(::ent::Pred<E> M##name(const std::vector<ENT_TYPE(K)>& vs), {              \
    std::vector<::ent::Value> values;                                          \
    values.reserve(vs.size());                                                 \
    for (const auto& x : vs) values.push_back(::ent::ToValue<ENT_KIND(K)>(x)); \
    return {[values = std::move(values)](::ent::SqlWriter& w) {                \
      ::ent::sql::In(w, #col, values, negate);                                 \
    }};                                                                        \
  })
#define ENT_PREDS_ORDERED(X, E, M, col, K) \
  ENT_PRED_CMP(X, E, M, col, K, EQ, "=")   \
  ENT_PRED_CMP(X, E, M, col, K, NEQ, "<>") \
  ENT_PRED_CMP(X, E, M, col, K, GT, ">")   \
  ENT_PRED_CMP(X, E, M, col, K, GTE, ">=") \
  ENT_PRED_CMP(X, E, M, col, K, LT, "<")   \
  ENT_PRED_CMP(X, E, M, col, K, LTE, "<=") \
  ENT_PRED_IN(X, E, M, col, K, In, false)  \
  ENT_PRED_IN(X, E, M, col, K, NotIn, true)
#define ENT_PREDS_TEXT(X, E, M, col)                                                              \
  X(::ent::Pred<E> M##ContainsFold(std::string v), {                                              \
    return {[v = std::move(v)](::ent::SqlWriter& w) { ::ent::sql::ContainsFold(w, #col, v); }};   \
  })                                                                                              \
  X(::ent::Pred<E> M##Contains(std::string v), {                                                  \
    return {[v = std::move(v)](::ent::SqlWriter& w) { ::ent::sql::Like(w, #col, "%", v, "%"); }}; \
  })                                                                                              \
  X(::ent::Pred<E> M##HasPrefix(std::string v), {                                                 \
    return {[v = std::move(v)](::ent::SqlWriter& w) { ::ent::sql::Like(w, #col, "", v, "%"); }};  \
  })                                                                                              \
  X(::ent::Pred<E> M##HasSuffix(std::string v), {                                                 \
    return {[v = std::move(v)](::ent::SqlWriter& w) { ::ent::sql::Like(w, #col, "%", v, ""); }};  \
  })                                                                                              \
  X(::ent::Pred<E> M##EqualFold(std::string v),                                                   \
    { return {[v = std::move(v)](::ent::SqlWriter& w) { ::ent::sql::EqualFold(w, #col, v); }}; })
#define ENT_PREDS_KIND_Int(X, E, M, col) ENT_PREDS_ORDERED(X, E, M, col, Int)
#define ENT_PREDS_KIND_Int64(X, E, M, col) ENT_PREDS_ORDERED(X, E, M, col, Int64)
#define ENT_PREDS_KIND_Time(X, E, M, col) ENT_PREDS_ORDERED(X, E, M, col, Time)
#define ENT_PREDS_KIND_String(X, E, M, col) \
  ENT_PREDS_ORDERED(X, E, M, col, String) ENT_PREDS_TEXT(X, E, M, col)
#define ENT_PREDS_KIND_Text(X, E, M, col) \
  ENT_PREDS_ORDERED(X, E, M, col, Text) ENT_PREDS_TEXT(X, E, M, col)
#define ENT_PREDS_KIND_Enum(X, E, M, col)     \
  ENT_PRED_CMP(X, E, M, col, Enum, EQ, "=")   \
  ENT_PRED_CMP(X, E, M, col, Enum, NEQ, "<>") \
  ENT_PRED_IN(X, E, M, col, Enum, In, false) ENT_PRED_IN(X, E, M, col, Enum, NotIn, true)
#define ENT_PREDS_KIND_Bool(X, E, M, col) \
  ENT_PRED_CMP(X, E, M, col, Bool, EQ, "=") ENT_PRED_CMP(X, E, M, col, Bool, NEQ, "<>")
#define ENT_PREDS_KIND_Bytes(X, E, M, col) \
  ENT_PRED_CMP(X, E, M, col, Bytes, EQ, "=") ENT_PRED_CMP(X, E, M, col, Bytes, NEQ, "<>")
#define ENT_PREDS_NULL_Required(X, E, M, col)
#define ENT_PREDS_NULL_EdgeRef(X, E, M, col)
#define ENT_PREDS_NULL_Optional(X, E, M, col)                                     \
  X(::ent::Pred<E> M##IsNil(),                                                    \
    { return {[](::ent::SqlWriter& w) { ::ent::sql::IsNull(w, #col, true); }}; }) \
  X(::ent::Pred<E> M##NotNil(),                                                   \
    { return {[](::ent::SqlWriter& w) { ::ent::sql::IsNull(w, #col, false); }}; })
// Expanded inside the constant module, where `Entity` names the entity's traits type.
#define ENT_FIELD_PREDS_DECL(M, col, K, N, Def, R)  \
  ENT_PREDS_KIND_##K(ENT_PRED_DECL, Entity, M, col) \
      ENT_PREDS_NULL_##N(ENT_PRED_DECL, Entity, M, col)
#define ENT_FIELD_PREDS_DEF(M, col, K, N, Def, R) \
  ENT_PREDS_KIND_##K(ENT_PRED_DEF, Entity, M, col) ENT_PREDS_NULL_##N(ENT_PRED_DEF, Entity, M, col)
#define ENT_PREDICATES(X, FIELD_PREDS, FIELDS)                \
  ENT_PREDS_ORDERED(X, Entity, ID, id, Int)                   \
  X(::ent::Pred<Entity> ID(int64_t id), { return IDEQ(id); }) \
  FIELDS(FIELD_PREDS)

// ---- typed setters of the builders ----
// Each setter also has a form for a builder that is a temporary, so that a chain made on
// `Create()` moves the builder (with its values) into a list instead of copying it.
#define ENT_SET_COMMON(M, col, K)                                                            \
  D& Set##M(ENT_TYPE(K) v)& {                                                                \
    return static_cast<D&>(*this).SetField(k##M, ::ent::ToValue<ENT_KIND(K)>(std::move(v))); \
  }                                                                                          \
  D&& Set##M(ENT_TYPE(K) v)&& {                                                              \
    return std::move(Set##M(std::move(v)));                                                  \
  }                                                                                          \
  D& SetNillable##M(std::optional<ENT_TYPE(K)> v)& {                                         \
    if (v) Set##M(std::move(*v));                                                            \
    return static_cast<D&>(*this);                                                           \
  }                                                                                          \
  D&& SetNillable##M(std::optional<ENT_TYPE(K)> v)&& {                                       \
    return std::move(SetNillable##M(std::move(v)));                                          \
  }
#define ENT_CREATE_SETTER(M, col, K, N, Def, R) ENT_SET_COMMON(M, col, K)
#define ENT_CLEAR_Required(M)
#define ENT_CLEAR_EdgeRef(M)
#define ENT_CLEAR_Optional(M)                       \
  D& Clear##M()& {                                  \
    return static_cast<D&>(*this).ClearField(k##M); \
  }                                                 \
  D&& Clear##M()&& {                                \
    return std::move(Clear##M());                   \
  }
#define ENT_ADD_Int(M)                               \
  D& Add##M(int64_t v)& {                            \
    return static_cast<D&>(*this).AddField(k##M, v); \
  }                                                  \
  D&& Add##M(int64_t v)&& {                          \
    return std::move(Add##M(v));                     \
  }
#define ENT_ADD_Int64(M) ENT_ADD_Int(M)
#define ENT_ADD_String(M)
#define ENT_ADD_Text(M)
#define ENT_ADD_Bool(M)
#define ENT_ADD_Time(M)
#define ENT_ADD_Enum(M)
#define ENT_ADD_Bytes(M)
#define ENT_ADD_IF_Required(K, M) ENT_ADD_##K(M)
#define ENT_ADD_IF_Optional(K, M) ENT_ADD_##K(M)
#define ENT_ADD_IF_EdgeRef(K, M)
#define ENT_UPDATE_SETTER(M, col, K, N, Def, R) \
  ENT_SET_COMMON(M, col, K) ENT_CLEAR_##N(M) ENT_ADD_IF_##N(K, M)
#define ENT_SETTERS(FIELDS)   \
  template <class D>          \
  struct CreateSetters {      \
    FIELDS(ENT_CREATE_SETTER) \
  };                          \
  template <class D>          \
  struct UpdateSetters {      \
    FIELDS(ENT_UPDATE_SETTER) \
  };

// ---- descriptor ----
#define ENT_NULL_Required ::ent::NullMode::Required
#define ENT_NULL_Optional ::ent::NullMode::Optional
#define ENT_NULL_EdgeRef ::ent::NullMode::EdgeRef
// Expanded where `Record` names the record type.
#define ENT_FIELD_SPEC(M, col, K, N, Def, R)                           \
  ::ent::FieldSpec<Record>{#col,                                       \
                           ENT_KIND(K),                                \
                           ENT_NULL_##N,                               \
                           ::ent::defs::Def,                           \
                           ::ent::rules::R,                            \
                           &::ent::GetMember<&Record::M, ENT_KIND(K)>, \
                           &::ent::SetMember<&Record::M, ENT_KIND(K)>, \
                           &::ent::ReadMember<&Record::M, ENT_KIND(K)>},
#define ENT_FIELD_SPECS(FIELDS) \
  { FIELDS(ENT_FIELD_SPEC) }

// ---- per-entity declarations ----
// Inside the constant module (where `Entity` is the traits type): field names and indexes,
// predicates, setter mixins, the column list and the predicate combinators.
#define ENT_MODULE(FIELDS)                                    \
  ENT_FIELD_CONSTANTS(FIELDS)                                 \
  ENT_PREDICATES(ENT_PRED_DECL, ENT_FIELD_PREDS_DECL, FIELDS) \
  ENT_SETTERS(FIELDS)                                         \
  using OrderOption = ::ent::OrderTerm;                       \
  const std::vector<std::string>& Columns();                  \
  bool ValidColumn(std::string_view column);                  \
  template <class... P>                                       \
  ::ent::Pred<Entity> Or(P... preds) {                        \
    return ::ent::Or<Entity>({std::move(preds)...});          \
  }                                                           \
  template <class... P>                                       \
  ::ent::Pred<Entity> And(P... preds) {                       \
    return ::ent::And<Entity>({std::move(preds)...});         \
  }                                                           \
  inline ::ent::Pred<Entity> Not(::ent::Pred<Entity> p) {     \
    return ::ent::Not<Entity>(std::move(p));                  \
  }

// The traits type of entity N and the builder names (N##Create, N##Query, ...).
#define ENT_ENTITY(N, CREATE_MIXIN, UPDATE_MIXIN, EDGES_MIXIN) \
  struct N##Entity {                                           \
    using Record = N;                                          \
    static const EntityDesc<N>& Desc();                        \
    template <class D>                                         \
    using CreateSetters = CREATE_MIXIN<D>;                     \
    template <class D>                                         \
    using UpdateSetters = UPDATE_MIXIN<D>;                     \
    template <class D>                                         \
    using QueryEdges = EDGES_MIXIN<D>;                         \
  };                                                           \
  using N##Client = EntityClient<N##Entity>;                   \
  using N##Create = CreateBuilder<N##Entity>;                  \
  using N##CreateBulk = CreateBulkBuilder<N##Entity>;          \
  using N##Update = UpdateBuilder<N##Entity>;                  \
  using N##UpdateOne = UpdateOneBuilder<N##Entity>;            \
  using N##Delete = DeleteBuilder<N##Entity>;                  \
  using N##DeleteOne = DeleteOneBuilder<N##Entity>;            \
  using N##Query = Query<N##Entity>

// In the entity's .cpp: the predicates, the column list and the column check of its constant
// module.
#define ENT_MODULE_DEFINITIONS(module, FIELDS)              \
  namespace module {                                        \
  ENT_PREDICATES(ENT_PRED_DEF, ENT_FIELD_PREDS_DEF, FIELDS) \
  const std::vector<std::string>& Columns() {               \
    return Entity::Desc().columns;                          \
  }                                                         \
  bool ValidColumn(std::string_view column) {               \
    return Entity::Desc().ValidColumn(column);              \
  }                                                         \
  }
