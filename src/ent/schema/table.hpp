// Declarative table definitions: every table of the database is one `Table` value, from which
// the DDL, the index names, the column checks and (for client entities) the field rules follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ent::schema {

enum class Kind { Int, Int64, String, Text, Bool, Time, Enum, Bytes };

// Minimum checks of the schema; at most one per column.
enum class Rule { None, NotEmpty, Positive, NonNegative, Enum };

// A column's default: a fixed value (also the table default in the DDL), or the current time
// (filled in by a create, no table default).
struct Default {
  enum class Type { None, Text, Bool, Int, Now } type = Type::None;
  std::string text;
  bool b = false;
  int64_t i = 0;

  static Default None() { return {}; }
  static Default Text(std::string v) { return {Type::Text, std::move(v), false, 0}; }
  static Default Bool(bool v) { return {Type::Bool, {}, v, 0}; }
  static Default Int(int64_t v) { return {Type::Int, {}, false, v}; }
  static Default Now() { return {Type::Now, {}, false, 0}; }
  bool IsFixed() const { return type == Type::Text || type == Type::Bool || type == Type::Int; }
};

struct Column {
  std::string name;
  Kind kind = Kind::String;
  bool nullable = false;
  bool unique = false;
  bool immutable = false;
  bool sensitive = false;
  Default def;
  bool update_now = false;  // set to the current time by every update that does not set it
  Rule rule = Rule::None;
  std::vector<std::string> enum_values;
  int64_t size = 0;  // 2147483647 marks a long text; it reaches neither the DDL nor any check
};

struct Index {
  std::vector<std::string> columns;
  bool unique = false;
  std::string name;  // empty: derived from the constant module and the columns
  // SQL over the table's own columns and constants that makes a partial index of the rows it
  // holds for; empty for every row. SQLite uses such an index only for a statement that states
  // the same condition in the same words. A changed condition takes a new name: the comparison
  // with the file tells a partial index from a whole one, not one condition from another.
  std::string where = {};
};

struct ForeignKey {
  std::string name;
  std::vector<std::string> columns;
  std::string ref_table;
  std::vector<std::string> ref_columns;
  std::string on_delete;
  std::string on_update;
};

struct Table {
  std::string entity;           // CamelCase entity name, e.g. "ClientSourceApp"
  std::string name;             // "client_source_apps"
  std::string label;            // "client_source_app"
  std::string module;           // "clientsourceapp"
  std::vector<Column> columns;  // table order, `id` first
  std::vector<Index> indexes;   // declared indexes, in order
  std::vector<ForeignKey> foreign_keys;
  // Names of indexes that earlier versions declared and that the file loses at its next start.
  std::vector<std::string> retired_indexes = {};

  const Column* Find(std::string_view column) const;
  bool HasColumn(std::string_view column) const { return Find(column) != nullptr; }
};

// Builds a table from an entity name and its fields (without `id`, in table order): derives
// the table name, label and module, prepends `id`, and names the declared indexes.
Table MakeTable(std::string entity, std::vector<Column> fields, std::vector<Index> indexes,
                std::vector<ForeignKey> foreign_keys = {});

// Column shorthands for declarations.
Column Col(std::string name, Kind kind);
Column& Null(Column& c);

// The 43 tables in creation order.
const std::vector<const Table*>& Tables();
// The table of that name among them, or nullptr.
const Table* FindTable(std::string_view name);

}  // namespace ent::schema
