// What the database file currently declares for a table: columns, primary key, indexes and
// foreign keys, read from the schema catalogue and the table pragmas.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "sqlite/connection.hpp"

namespace ent::migrate {

struct LiveColumn {
  std::string name;
  std::string type;  // declared type as written ("integer", "TEXT", "")
  bool not_null = false;
  std::optional<std::string> dflt;  // default as SQL text ("''", "0", "true"), none without one
  int pk = 0;                       // position in the primary key (1-based), 0 outside it
};

struct LiveIndex {
  std::string name;
  bool unique = false;
  bool partial = false;
  std::string origin;                // "c" (CREATE INDEX), "u" (UNIQUE constraint), "pk"
  std::vector<std::string> columns;  // key order; "" for an expression
};

struct LiveForeignKey {
  std::vector<std::string> columns;
  std::string ref_table;
  std::vector<std::string> ref_columns;  // "" where the parent's primary key is implied
  std::string on_update;
  std::string on_delete;
};

struct LiveTable {
  std::string name;
  std::string sql;  // the stored CREATE TABLE text
  std::vector<LiveColumn> columns;
  std::vector<LiveIndex> indexes;
  std::vector<LiveForeignKey> foreign_keys;
  bool autoincrement = false;

  const LiveColumn* Find(std::string_view column) const;  // names compare case-insensitively
  const LiveIndex* FindIndex(std::string_view index) const;
  // Primary-key columns in key order.
  std::vector<std::string> PrimaryKey() const;
};

// The tables of the file whose names are among `names` (case-insensitive, as SQLite compares
// them), keyed by the declared name. Other tables are not read.
base::Result<std::map<std::string, LiveTable>> ReadLiveTables(
    sqlite::Connection& conn, const std::vector<std::string>& names);

}  // namespace ent::migrate
