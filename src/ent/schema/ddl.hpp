// SQL text of the table definitions: column declarations, CREATE TABLE and CREATE INDEX.
#pragma once

#include <string>
#include <vector>

#include "ent/schema/table.hpp"

namespace ent::schema {

// "integer", "text", "bool", "datetime" or "blob".
std::string DeclaredType(Kind kind);
// The table-definition default text ("''", "true", "60"), or empty when there is none.
std::string DefaultSQL(const Column& c);
// "`name` type NOT NULL DEFAULT ..." (the id column: "integer NOT NULL PRIMARY KEY AUTOINCREMENT").
std::string ColumnSQL(const Column& c);
// CREATE TABLE with columns and foreign keys; `as_name` replaces the table name when given.
std::string CreateTableSQL(const Table& t, const std::string& as_name = "");
// Every index of the table as created: unique-column indexes first, then the declared ones,
// names shortened to at most 64 characters.
std::vector<Index> AllIndexes(const Table& t);
std::string CreateIndexSQL(const Table& t, const Index& ix);
// Foreign keys with shortened names.
std::vector<ForeignKey> AllForeignKeys(const Table& t);
std::string QuoteIdent(std::string_view name);

}  // namespace ent::schema
