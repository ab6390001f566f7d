/*
 * Renders predicates and order terms into a SqlWriter, which collects the statement text and the
 * bound arguments side by side. Arguments are matched to each `?` by position, so calls on the
 * writer must follow the order of the text. Columns are qualified with the writer's current table;
 * the sub-query helpers switch that table for their inner predicates and then restore it.
 */
#include "ent/sql.hpp"

#include <boost/json.hpp>

#include "base/strings.hpp"
#include "ent/schema/ddl.hpp"
#include "ent/schema/table.hpp"

namespace ent {

namespace {
// The identifier between backticks (a backtick in it doubled), appended in place.
void AppendQuoted(std::string& out, std::string_view name) {
  out += '`';
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  out += '`';
}
}  // namespace

SqlWriter& SqlWriter::Column(std::string_view column) {
  AppendQuoted(sql_, table_);
  sql_ += '.';
  AppendQuoted(sql_, column);
  return *this;
}

SqlWriter& SqlWriter::Ident(std::string_view name) {
  AppendQuoted(sql_, name);
  return *this;
}

// Returns the error text, or nullopt when the column exists. The table is looked up first, so an
// unknown table hides a wrong column.
std::optional<std::string> checkColumn(std::string_view table, std::string_view column) {
  const schema::Table* t = schema::FindTable(table);
  if (!t) return "unknown table " + base::Quote(table);
  if (!t->HasColumn(column)) {
    return "unknown column " + base::Quote(column) + " for table " + base::Quote(table);
  }
  return std::nullopt;
}

namespace {
OrderTerm Order(std::vector<std::string> columns, const char* dir) {
  // Columns are checked when the term is rendered, not when it is built, because the table is
  // known only from the writer. `dir` is kept as a bare pointer, which suits the string literals
  // that Asc and Desc pass.
  return [columns = std::move(columns), dir](SqlWriter& w) {
    for (const std::string& c : columns) {
      // The term is still written after an error, so the text looks complete and only errors()
      // tells that it is unusable.
      if (auto err = checkColumn(w.table(), c)) w.AddError(c, "ent: " + *err);
      // The text itself shows whether a comma is due: a space at its end means a term may start
      // here, while a finished term ends in the C of ASC or DESC.
      if (!w.sql().empty() && w.sql().back() != ' ') w.Raw(", ");
      w.Column(c).Raw(dir);
    }
  };
}
}  // namespace

OrderTerm Asc(std::initializer_list<std::string_view> columns) {
  return Order(std::vector<std::string>(columns.begin(), columns.end()), " ASC");
}
OrderTerm Desc(std::initializer_list<std::string_view> columns) {
  return Order(std::vector<std::string>(columns.begin(), columns.end()), " DESC");
}

namespace sql {

// `op` enters the statement as it stands, so it must be a fixed operator. With "=" a Null value
// matches no row, as SQL comparisons with NULL are not true; IsNull covers that case.
void Compare(SqlWriter& w, std::string_view column, std::string_view op, const Value& v) {
  w.Column(column).Raw(" ").Raw(op).Raw(" ").Arg(v);
}

void IsNull(SqlWriter& w, std::string_view column, bool null) {
  w.Column(column).Raw(null ? " IS NULL" : " IS NOT NULL");
}

void In(SqlWriter& w, std::string_view column, const std::vector<Value>& values, bool negate) {
  // The column plays no part for an empty list: IN holds for no row, NOT IN for every row, even
  // where the column is NULL.
  if (values.empty()) {
    w.Raw(negate ? "TRUE" : "FALSE");
    return;
  }
  w.Column(column).Raw(negate ? " NOT IN (" : " IN (");
  // 200 values give 200 parameters, 201 give a single one.
  if (values.size() <= kMaxInlineList) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) w.Raw(", ");
      w.Arg(values[i]);
    }
  } else {
    // One parameter for the whole list: SQLite limits the number of parameters per statement.
    boost::json::array arr;
    arr.reserve(values.size());
    for (const Value& v : values) {
      if (const auto* i = std::get_if<int64_t>(&v)) {
        arr.emplace_back(*i);
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        arr.emplace_back(*s);
      } else if (const auto* b = std::get_if<bool>(&v)) {
        arr.emplace_back(*b ? 1 : 0);
      } else if (const auto* d = std::get_if<double>(&v)) {
        arr.emplace_back(*d);
      } else {
        arr.emplace_back(nullptr);
      }
    }
    w.Raw("SELECT value FROM json_each(").Arg(boost::json::serialize(arr)).Raw(")");
  }
  w.Raw(")");
}

// Turns 50%_a into 50\%\_a. Going byte by byte is sound for UTF-8, where these ASCII characters do
// not occur inside longer sequences. `escaped` may be null.
std::string EscapeLike(std::string_view text, bool* escaped) {
  std::string out;
  out.reserve(text.size());
  bool any = false;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') {
      out += '\\';
      any = true;
    }
    out += c;
  }
  if (escaped) *escaped = any;
  return out;
}

// The function is not built into SQLite and must be registered on the connection before the
// statement is prepared; the same holds for the one in EqualFold.
void ContainsFold(SqlWriter& w, std::string_view column, std::string_view text) {
  w.Raw(kContainsFoldFunction).Raw("(").Column(column).Raw(", ").Arg(base::ToLowerUnicode(text));
  w.Raw(")");
}

void Like(SqlWriter& w, std::string_view column, std::string_view prefix, std::string_view text,
          std::string_view suffix) {
  bool escaped = false;
  std::string pattern = std::string(prefix) + EscapeLike(text, &escaped) + std::string(suffix);
  w.Column(column).Raw(" LIKE ").Arg(std::move(pattern));
  // SQLite's LIKE has no escape character unless one is named. Prefix and suffix are not escaped,
  // so "%" there stays a wildcard: "5%" between two of them gives %5\%%.
  if (escaped) w.Raw(" ESCAPE '\\'");
}

void EqualFold(SqlWriter& w, std::string_view column, std::string_view text) {
  w.Raw(kFoldFunction).Raw("(").Column(column).Raw(") = ").Arg(base::ToLowerUnicode(text));
}

void HasNeighborWith(SqlWriter& w, std::string_view fk_column, std::string_view target_table,
                     const std::vector<std::function<void(SqlWriter&)>>& preds) {
  // Has to be a copy, since set_table overwrites the string that table() refers to.
  std::string outer = w.table();
  w.Raw("EXISTS (SELECT ").Ident(target_table).Raw(".").Ident("id").Raw(" FROM ");
  w.Ident(target_table).Raw(" WHERE ").Ident(target_table).Raw(".").Ident("id").Raw(" = ");
  // Written before the switch, while the outer table is still current; this ties the sub-query to
  // the outer row.
  w.Column(fk_column);
  w.set_table(std::string(target_table));
  for (const auto& p : preds) {
    w.Raw(" AND ");
    p(w);
  }
  w.set_table(outer);
  w.Raw(")");
}

// The reverse of HasNeighborWith: the key sits in the child table and points at the outer row's
// id. Many children may match, yet EXISTS yields the outer row once.
void HasChildWith(SqlWriter& w, std::string_view child_table, std::string_view fk_column,
                  const std::vector<std::function<void(SqlWriter&)>>& preds) {
  std::string outer = w.table();
  w.Raw("EXISTS (SELECT ").Ident(child_table).Raw(".").Ident(fk_column).Raw(" FROM ");
  w.Ident(child_table).Raw(" WHERE ").Ident(child_table).Raw(".").Ident(fk_column).Raw(" = ");
  w.Column("id");
  w.set_table(std::string(child_table));
  for (const auto& p : preds) {
    w.Raw(" AND ");
    p(w);
  }
  w.set_table(outer);
  w.Raw(")");
}

}  // namespace sql
}  // namespace ent
