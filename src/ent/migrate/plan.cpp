/*
 * Works out how a table in the file differs from its declaration and writes the SQL that closes
 * the gap, without running it. PlanTable collects the differences in a TablePlan, and one that
 * cannot be fixed in place turns the whole plan into a rebuild. The step builders then produce
 * statements whose order matters, since later ones rely on the tables, columns and names left by
 * earlier ones. Comparisons go through normalised forms, because a mere spelling difference would
 * otherwise cost a full copy of the table. A plan points into the declared table, which must
 * outlive it.
 */
#include "ent/migrate/plan.hpp"

#include "base/strings.hpp"
#include "ent/schema/ddl.hpp"

namespace ent::migrate {
namespace {

using schema::Column;
using schema::Index;
using schema::Table;

// Whether s is one parenthesised expression: its first "(" closes at its last character.
bool Wrapped(std::string_view s) {
  if (s.size() < 2 || s.front() != '(' || s.back() != ')') return false;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      // A doubled quote closes here and reopens on the next character, so parentheses inside the
      // literal stay ignored.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      // Decided where the first parenthesis closes: "(1)+(2)" returns to depth 0 at index 2 of 7
      // characters, so it is not wrapped, while "((1))" does so at the last one.
      return i == s.size() - 1;
    }
  }
  return false;
}

// The content of one single-quoted literal, or none when s is something else.
std::optional<std::string> StringLiteral(std::string_view s) {
  if (s.size() < 2 || s.front() != '\'') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != '\'') {
      out += s[i];
      continue;
    }
    // A doubled quote stands for one: 'it''s' gives it's. In 'a' || 'b' the quote at index 2 is
    // single and not last, so the text is no plain literal.
    if (i + 1 < s.size() && s[i + 1] == '\'') {
      out += '\'';
      ++i;
      continue;
    }
    if (i != s.size() - 1) return std::nullopt;  // the literal ends before the text does
    return out;
  }
  return std::nullopt;
}

// Order counts, so (a, b) and (b, a) differ, as they do for an index or a key.
bool SameNames(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!base::EqualFoldASCII(a[i], b[i])) return false;
  }
  return true;
}

std::string Action(std::string_view rule) {
  std::string r = base::ToUpperASCII(base::TrimSpace(rule));
  // An empty declared rule equals the "NO ACTION" that SQLite reports for a key without a clause.
  return r.empty() ? "NO ACTION" : r;
}

// The constraint name takes no part, because LiveForeignKey does not carry one.
bool SameForeignKey(const schema::ForeignKey& d, const LiveForeignKey& l) {
  return SameNames(d.columns, l.columns) && base::EqualFoldASCII(d.ref_table, l.ref_table) &&
         SameNames(d.ref_columns, l.ref_columns) && Action(d.on_update) == Action(l.on_update) &&
         Action(d.on_delete) == Action(l.on_delete);
}

std::optional<std::string> DeclaredDefault(const Column& c) {
  std::string sql = schema::DefaultSQL(c);
  if (sql.empty()) return std::nullopt;
  return NormalizeDefault(sql);
}

std::string Show(const std::optional<std::string>& v) {
  return v ? *v : "none";
}

void CompareColumn(const Column& c, const LiveColumn& l, std::vector<std::string>& changes) {
  std::string type = schema::DeclaredType(c.kind);
  if (!base::EqualFoldASCII(base::TrimSpace(l.type), type)) {
    changes.push_back("column " + base::Quote(c.name) + " type " + base::Quote(l.type) +
                      ", declared " + base::Quote(type));
  }
  // The flags have opposite senses, so equal values are the mismatch: not_null and nullable both
  // true means that the file is stricter than the declaration.
  if (l.not_null == c.nullable) {
    changes.push_back("column " + base::Quote(c.name) +
                      (c.nullable ? " is NOT NULL, declared NULL" : " is NULL, declared NOT NULL"));
  }
  std::optional<std::string> want = DeclaredDefault(c);
  std::optional<std::string> have =
      NormalizeDefault(l.dflt ? std::optional<std::string_view>(*l.dflt) : std::nullopt);
  // Both sides are normalised, so (true) in the file matches a declared 1. The message shows the
  // file's default as written and the declared one normalised.
  if (want != have) {
    changes.push_back("column " + base::Quote(c.name) + " default " + Show(l.dflt) + ", declared " +
                      Show(want));
  }
}

bool InIndexOrForeignKey(const Table& t, const std::vector<Index>& indexes, const Column& c) {
  for (const Index& ix : indexes) {
    for (const std::string& col : ix.columns) {
      // Both names come from the declaration, so they are compared exactly, unlike lookups in the
      // file.
      if (col == c.name) return true;
    }
  }
  for (const schema::ForeignKey& fk : t.foreign_keys) {
    for (const std::string& col : fk.columns) {
      if (col == c.name) return true;
    }
  }
  return false;
}

std::string Names(const std::vector<std::string>& names) {
  return "(" + base::Join(names, ", ") + ")";
}

}  // namespace

std::optional<std::string> NormalizeDefault(std::optional<std::string_view> sql) {
  if (!sql) return std::nullopt;
  std::string_view s = base::TrimSpace(*sql);
  while (Wrapped(s)) s = base::TrimSpace(s.substr(1, s.size() - 2));
  if (s.empty() || base::EqualFoldASCII(s, "null")) return std::nullopt;
  // The result is a comparison key and not SQL. The leading quote is kept to mark text, so '1'
  // becomes a quote followed by 1 and stays different from the number 1.
  if (auto text = StringLiteral(s)) return "'" + *text;
  if (base::EqualFoldASCII(s, "true")) return "1";
  if (base::EqualFoldASCII(s, "false")) return "0";
  // The sign is dropped before parsing, so +5 and 5 both give "5". What is not an integer, such as
  // CURRENT_TIMESTAMP, falls through to the lower-cased text. front() has a character to read
  // because empty text returned above.
  std::string_view digits = s.front() == '+' ? s.substr(1) : s;
  if (auto n = base::ParseInt64(digits)) return std::to_string(*n);
  return base::ToLowerASCII(s);
}

TablePlan PlanTable(const Table& t, const LiveTable* live) {
  TablePlan plan;
  plan.table = &t;
  if (!live) {
    plan.action = TablePlan::Action::Create;
    return plan;
  }
  std::vector<std::string>& changes = plan.changes;
  bool rebuild = false;
  std::vector<Index> indexes = schema::AllIndexes(t);

  for (const Column& c : t.columns) {
    const LiveColumn* l = live->Find(c.name);
    if (!l) {
      plan.add_columns.push_back(&c);
      // Adding the column in place is kept for columns that no declared index or foreign key
      // lists; otherwise the table is rebuilt.
      if (InIndexOrForeignKey(t, indexes, c)) {
        changes.push_back("column " + base::Quote(c.name) +
                          " is missing and part of an index or foreign key");
        rebuild = true;
      } else {
        changes.push_back("column " + base::Quote(c.name) + " is missing");
      }
      continue;
    }
    size_t before = changes.size();
    CompareColumn(c, *l, changes);
    // A new message from CompareColumn is the signal: AlterSteps can add a column but has no
    // statement that changes an existing one.
    if (changes.size() != before) rebuild = true;
  }

  std::vector<std::string> key = live->PrimaryKey();
  // The key must be exactly id, and AUTOINCREMENT must be present too; a plain id key is still a
  // difference.
  if (!SameNames(key, {"id"}) || !live->autoincrement) {
    changes.push_back("primary key " + Names(key) +
                      (live->autoincrement ? "" : " without AUTOINCREMENT") +
                      ", declared (id) AUTOINCREMENT");
    rebuild = true;
  }

  for (const Index& ix : indexes) {
    const LiveIndex* l = live->FindIndex(ix.name);
    if (!l) {
      plan.add_indexes.push_back(ix);
      // A missing index alone does not force a rebuild, as it can be created on the table as it
      // stands.
      changes.push_back("index " + base::Quote(ix.name) + " is missing");
      continue;
    }
    // Only the presence of a condition is compared, since LiveIndex holds a flag and not its text.
    const bool partial = !ix.where.empty();
    if (l->unique != ix.unique || l->partial != partial || !SameNames(l->columns, ix.columns)) {
      changes.push_back("index " + base::Quote(ix.name) + (l->unique ? " unique" : "") +
                        Names(l->columns) + (l->partial ? " partial" : "") + ", declared" +
                        (ix.unique ? " unique" : "") + Names(ix.columns) +
                        (partial ? " partial" : ""));
      rebuild = true;
    }
  }
  for (const std::string& name : t.retired_indexes) {
    if (!live->FindIndex(name)) continue;
    plan.drop_indexes.push_back(name);
    changes.push_back("index " + base::Quote(name) + " is retired");
  }

  std::vector<schema::ForeignKey> fks = schema::AllForeignKeys(t);
  // Each live key can satisfy one declared key only. Two identical declared keys therefore need
  // two in the file, and a live key left unused is reported by the loop below.
  std::vector<bool> used(live->foreign_keys.size(), false);
  for (const schema::ForeignKey& fk : fks) {
    bool found = false;
    for (size_t i = 0; i < live->foreign_keys.size() && !found; ++i) {
      if (!used[i] && SameForeignKey(fk, live->foreign_keys[i])) found = used[i] = true;
    }
    if (!found) {
      changes.push_back("foreign key " + base::Quote(fk.name) + " is missing or differs");
      rebuild = true;
    }
  }
  for (size_t i = 0; i < used.size(); ++i) {
    if (used[i]) continue;
    const LiveForeignKey& l = live->foreign_keys[i];
    changes.push_back("foreign key " + Names(l.columns) + " to " + base::Quote(l.ref_table) +
                      " is not declared");
    rebuild = true;
  }

  // Rebuild outranks the additions. add_columns and add_indexes may be filled as well, but
  // RebuildSteps does not read them, because the fresh table starts from the full declaration.
  if (rebuild) {
    plan.action = TablePlan::Action::Rebuild;
  } else if (!plan.add_columns.empty() || !plan.add_indexes.empty() ||
             !plan.drop_indexes.empty()) {
    plan.action = TablePlan::Action::Alter;
  }
  return plan;
}

std::vector<Step> CreateSteps(const Table& t) {
  std::vector<Step> steps;
  steps.push_back({"create " + base::Quote(t.name) + " table", schema::CreateTableSQL(t)});
  for (const Index& ix : schema::AllIndexes(t)) {
    steps.push_back({"create index " + base::Quote(ix.name) + " on table " + base::Quote(t.name),
                     schema::CreateIndexSQL(t, ix)});
  }
  return steps;
}

std::vector<Step> AlterSteps(const TablePlan& plan) {
  const Table& t = *plan.table;
  std::vector<Step> steps;
  for (const std::string& name : plan.drop_indexes) {
    steps.push_back({"drop retired index " + base::Quote(name) + " of table " + base::Quote(t.name),
                     "DROP INDEX IF EXISTS " + schema::QuoteIdent(name)});
  }
  for (const Column* c : plan.add_columns) {
    steps.push_back(
        {"add column " + base::Quote(c->name) + " to table " + base::Quote(t.name),
         "ALTER TABLE " + schema::QuoteIdent(t.name) + " ADD COLUMN " + schema::ColumnSQL(*c)});
  }
  // Indexes follow the columns because the condition of a partial index may name a column just
  // added; InIndexOrForeignKey looks only at the indexed columns.
  for (const Index& ix : plan.add_indexes) {
    steps.push_back({"create index " + base::Quote(ix.name) + " on table " + base::Quote(t.name),
                     schema::CreateIndexSQL(t, ix)});
  }
  return steps;
}

// The new table is built under a temporary name and takes over the old name only after the drop,
// so references from other tables keep naming t.name throughout. Enforcement must be off: with it
// on, SQLite deletes the rows implicitly before a DROP TABLE, which can trigger cascades in child
// tables.
std::vector<Step> RebuildSteps(const Table& t, const LiveTable& live) {
  const std::string temp = "new_" + t.name;
  std::vector<Step> steps;
  steps.push_back({"create " + base::Quote(temp) + " table", schema::CreateTableSQL(t, temp)});

  std::string into, from;
  for (const Column& c : t.columns) {
    // A declared column that the old table lacks is left out of the copy and gets its default in
    // the new one. Columns that only the old table has are not carried over.
    if (!live.Find(c.name)) continue;
    if (!into.empty()) {
      into += ", ";
      from += ", ";
    }
    std::string name = schema::QuoteIdent(c.name);
    into += name;
    std::string def = schema::DefaultSQL(c);
    // Old NULLs would break a column that is now NOT NULL, so they take the default: for n with
    // default 0 the copy selects IFNULL(n, 0). Without a default the column is copied as it is,
    // and a NULL in it fails the INSERT and with it the transaction.
    from += (!c.nullable && !def.empty()) ? "IFNULL(" + name + ", " + def + ")" : name;
  }
  if (!into.empty()) {  // an old table without any declared column has nothing to copy
    steps.push_back({"copy rows from table " + base::Quote(live.name) + " to " + base::Quote(temp),
                     "INSERT INTO " + schema::QuoteIdent(temp) + " (" + into + ") SELECT " + from +
                         " FROM " + schema::QuoteIdent(live.name)});
  }
  steps.push_back({"drop " + base::Quote(live.name) + " table after copying rows",
                   "DROP TABLE " + schema::QuoteIdent(live.name)});
  steps.push_back(
      {"rename table " + base::Quote(temp) + " to " + base::Quote(t.name),
       "ALTER TABLE " + schema::QuoteIdent(temp) + " RENAME TO " + schema::QuoteIdent(t.name)});
  // Index names are unique within the database file, so these can be created only after the drop
  // has removed the old table's indexes with it.
  for (const Index& ix : schema::AllIndexes(t)) {
    steps.push_back({"create index " + base::Quote(ix.name) + " on table " + base::Quote(t.name),
                     schema::CreateIndexSQL(t, ix)});
  }
  return steps;
}

}  // namespace ent::migrate
