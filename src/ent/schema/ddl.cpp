/*
 * Turns table descriptions into SQL text and only builds strings, so running the statements is
 * left to the caller. CreateTableSQL joins one ColumnSQL result per column with one named
 * constraint per foreign key, and CreateIndexSQL renders a single index, such as an entry from
 * AllIndexes. Identifiers pass through QuoteIdent, but the foreign key actions and the index
 * condition are pasted as they stand and must already be valid SQL.
 */
#include "ent/schema/ddl.hpp"

#include "base/strings.hpp"
#include "ent/schema/naming.hpp"

namespace ent::schema {
namespace {
std::string IdentList(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += QuoteIdent(names[i]);
  }
  return out;
}
}  // namespace

std::string QuoteIdent(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    // Doubling a backtick keeps it from ending the identifier: a`b becomes `a``b`.
    if (c == '`') out += '`';
  }
  out += '`';
  return out;
}

std::string DeclaredType(Kind kind) {
  switch (kind) {
    case Kind::Int:
    case Kind::Int64:
      return "integer";
    case Kind::String:
    case Kind::Text:
    case Kind::Enum:
      return "text";
    case Kind::Bool:
      return "bool";
    case Kind::Time:
      return "datetime";
    case Kind::Bytes:
      return "blob";
  }
  return "text";
}

std::string DefaultSQL(const Column& c) {
  switch (c.def.type) {
    case Default::Type::Text: {
      std::string out = "'";
      for (char ch : c.def.text) {
        out += ch;
        // A quote is doubled, so it's becomes 'it''s'. An empty text default still gives two
        // quotes, which ColumnSQL tells apart from no default.
        if (ch == '\'') out += '\'';
      }
      return out + "'";
    }
    case Default::Type::Bool:
      return c.def.b ? "true" : "false";
    case Default::Type::Int:
      return std::to_string(c.def.i);
    default:
      return "";
  }
}

std::string ColumnSQL(const Column& c) {
  std::string out = QuoteIdent(c.name) + " " + DeclaredType(c.kind);
  // Returns before nullability and default are looked at, so both are ignored for id. SQLite
  // accepts AUTOINCREMENT only on an integer primary key, so id needs an integer kind.
  if (c.name == "id") return out + " NOT NULL PRIMARY KEY AUTOINCREMENT";
  out += c.nullable ? " NULL" : " NOT NULL";
  std::string def = DefaultSQL(c);
  if (!def.empty()) out += " DEFAULT " + def;
  return out;
}

std::vector<ForeignKey> AllForeignKeys(const Table& t) {
  std::vector<ForeignKey> out = t.foreign_keys;
  for (auto& fk : out) fk.name = ShortenName(fk.name);
  return out;
}

// as_name changes only the name being created; constraint names and referenced tables still come
// from t.
std::string CreateTableSQL(const Table& t, const std::string& as_name) {
  std::string out = "CREATE TABLE " + QuoteIdent(as_name.empty() ? t.name : as_name) + " (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) out += ", ";
    out += ColumnSQL(t.columns[i]);
  }
  for (const ForeignKey& fk : AllForeignKeys(t)) {
    out += ", CONSTRAINT " + QuoteIdent(fk.name) + " FOREIGN KEY (" + IdentList(fk.columns) +
           ") REFERENCES " + QuoteIdent(fk.ref_table) + " (" + IdentList(fk.ref_columns) + ")";
    if (!fk.on_update.empty()) out += " ON UPDATE " + fk.on_update;
    if (!fk.on_delete.empty()) out += " ON DELETE " + fk.on_delete;
  }
  return out + ")";
}

std::vector<Index> AllIndexes(const Table& t) {
  std::vector<Index> out;
  for (const Column& c : t.columns) {
    // The primary key is already unique, so id gets no index of its own. A unique slug column in
    // apps gives apps_slug_key.
    if (c.unique && c.name != "id")
      out.push_back(Index{{c.name}, true, t.name + "_" + c.name + "_key"});
  }
  for (Index ix : t.indexes) {
    ix.name = ShortenName(ix.name);
    out.push_back(std::move(ix));
  }
  return out;
}

// The index is placed on t.name, even if the table was created under another name through as_name.
std::string CreateIndexSQL(const Table& t, const Index& ix) {
  return std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " + QuoteIdent(ix.name) +
         " ON " + QuoteIdent(t.name) + " (" + IdentList(ix.columns) + ")" +
         (ix.where.empty() ? "" : " WHERE " + ix.where);
}

}  // namespace ent::schema
