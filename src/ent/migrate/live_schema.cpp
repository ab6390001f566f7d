/*
 * Reads the shape of selected tables from an SQLite connection into plain structs that can be
 * inspected without further queries. ReadLiveTables picks the tables out of sqlite_master, then
 * passes each one through the column, index and foreign-key readers, which append to its vectors.
 * The LiveTable lookups work on those vectors alone, so they find nothing before the readers have
 * run. A failing statement ends the read, and its error goes to the caller instead of a partial
 * map.
 */
#include "ent/migrate/live_schema.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "base/try.hpp"

namespace ent::migrate {
namespace {

std::string Text(const sqlite::Stmt& s, int i) {
  return std::string(s.ColumnText(i));
}

base::Status ReadColumns(sqlite::Connection& conn, LiveTable& t) {
  auto s = TRY(conn.Prepare(
      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid"));
  s.BindText(1, t.name);
  for (;;) {
    auto row = TRY(s.Step());
    if (!row) break;
    LiveColumn c;
    c.name = Text(s, 0);
    c.type = Text(s, 1);
    c.not_null = s.ColumnInt(2) != 0;
    // SQL NULL here means that the column has no DEFAULT clause, while a written DEFAULT NULL
    // arrives as text; NormalizeDefault later treats both as no default.
    if (!s.ColumnIsNull(3)) c.dflt = Text(s, 3);
    c.pk = static_cast<int>(s.ColumnInt(4));
    t.columns.push_back(std::move(c));
  }
  return base::Ok();
}

base::Status ReadIndexColumns(sqlite::Connection& conn, LiveIndex& ix) {
  auto s = TRY(conn.Prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno"));
  s.BindText(1, ix.name);
  for (;;) {
    auto row = TRY(s.Step());
    if (!row) break;
    ix.columns.push_back(Text(s, 0));
  }
  return base::Ok();
}

base::Status ReadIndexes(sqlite::Connection& conn, LiveTable& t) {
  {
    auto s =
        TRY(conn.Prepare("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?)"));
    s.BindText(1, t.name);
    for (;;) {
      auto row = TRY(s.Step());
      if (!row) break;
      LiveIndex ix;
      ix.name = Text(s, 0);
      ix.unique = s.ColumnInt(1) != 0;
      ix.origin = Text(s, 2);
      ix.partial = s.ColumnInt(3) != 0;
      t.indexes.push_back(std::move(ix));
    }
  }
  // The columns are read in a second pass, once the list statement has gone out of scope.
  for (LiveIndex& ix : t.indexes) {
    TRY(ReadIndexColumns(conn, ix));
  }
  std::sort(t.indexes.begin(), t.indexes.end(),
            [](const LiveIndex& a, const LiveIndex& b) { return a.name < b.name; });
  return base::Ok();
}

base::Status ReadForeignKeys(sqlite::Connection& conn, LiveTable& t) {
  auto s =
      TRY(conn.Prepare("SELECT id, \"table\", \"from\", \"to\", on_update, on_delete "
                       "FROM pragma_foreign_key_list(?) ORDER BY id, seq"));
  s.BindText(1, t.name);
  int64_t current = -1;
  for (;;) {
    auto row = TRY(s.Step());
    if (!row) break;
    int64_t id = s.ColumnInt(0);
    if (id != current || t.foreign_keys.empty()) {
      current = id;
      LiveForeignKey fk;
      fk.ref_table = Text(s, 1);
      fk.on_update = Text(s, 4);
      fk.on_delete = Text(s, 5);
      t.foreign_keys.push_back(std::move(fk));
    }
    t.foreign_keys.back().columns.push_back(Text(s, 2));
    t.foreign_keys.back().ref_columns.push_back(Text(s, 3));
  }
  return base::Ok();
}

// Whether the CREATE TABLE text asks for AUTOINCREMENT outside quoted names and literals.
bool HasAutoincrement(std::string_view sql) {
  std::string bare;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      quote = c == '[' ? ']' : c;
      // The space keeps the text on both sides of a quoted part from joining into a keyword that
      // was not written.
      bare += ' ';
      continue;
    }
    bare += c;
  }
  return base::Contains(base::ToUpperASCII(bare), "AUTOINCREMENT");
}

}  // namespace

const LiveColumn* LiveTable::Find(std::string_view column) const {
  for (const LiveColumn& c : columns) {
    if (base::EqualFoldASCII(c.name, column)) return &c;
  }
  return nullptr;
}

const LiveIndex* LiveTable::FindIndex(std::string_view index) const {
  for (const LiveIndex& ix : indexes) {
    if (base::EqualFoldASCII(ix.name, index)) return &ix;
  }
  return nullptr;
}

// Collects the columns with a position and sorts by it, not by table order: a with pk 2 and b with
// pk 1 give {b, a}.
std::vector<std::string> LiveTable::PrimaryKey() const {
  std::vector<const LiveColumn*> key;
  for (const LiveColumn& c : columns) {
    if (c.pk > 0) key.push_back(&c);
  }
  std::sort(key.begin(), key.end(),
            [](const LiveColumn* a, const LiveColumn* b) { return a->pk < b->pk; });
  std::vector<std::string> out;
  for (const LiveColumn* c : key) out.push_back(c->name);
  return out;
}

base::Result<std::map<std::string, LiveTable>> ReadLiveTables(
    sqlite::Connection& conn, const std::vector<std::string>& names) {
  std::map<std::string, LiveTable> out;
  {
    auto s = TRY(conn.Prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table'"));
    for (;;) {
      auto row = TRY(s.Step());
      if (!row) break;
      std::string name = Text(s, 0);
      for (const std::string& declared : names) {
        if (!base::EqualFoldASCII(declared, name)) continue;
        LiveTable t;
        t.name = name;
        t.sql = Text(s, 1);
        t.autoincrement = HasAutoincrement(t.sql);
        out.emplace(declared, std::move(t));
        // The first matching declared spelling takes the table. With "users" declared and "Users"
        // in the file, the key is "users" while t.name stays "Users".
        break;
      }
    }
  }
  for (auto& [declared, t] : out) {
    TRY(ReadColumns(conn, t));
    TRY(ReadIndexes(conn, t));
    TRY(ReadForeignKeys(conn, t));
  }
  return out;
}

}  // namespace ent::migrate
