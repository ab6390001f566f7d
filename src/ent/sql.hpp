// Statement text and bound arguments, predicates and order terms. Identifiers come only from
// table definitions; every value is a bound parameter.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ent/value.hpp"

namespace ent {

class SqlWriter {
 public:
  explicit SqlWriter(std::string table) : table_(std::move(table)) {
    sql_.reserve(256);  // most statements fit: one allocation instead of several
  }

  SqlWriter& Raw(std::string_view text) {
    sql_.append(text);
    return *this;
  }
  // `table`.`column` of the table being selected from.
  SqlWriter& Column(std::string_view column);
  SqlWriter& Ident(std::string_view name);
  SqlWriter& Arg(Value v) {
    args_.push_back(std::move(v));
    sql_ += '?';
    return *this;
  }

  // The table that unqualified columns refer to; predicates of a sub-query switch it.
  const std::string& table() const { return table_; }
  void set_table(std::string t) { table_ = std::move(t); }

  // An error found while the statement was built, and the column it concerns.
  void AddError(std::string column, std::string e) {
    error_columns_.push_back(std::move(column));
    errors_.push_back(std::move(e));
  }
  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& error_columns() const { return error_columns_; }

  const std::string& sql() const { return sql_; }
  std::vector<Value>& args() { return args_; }

 private:
  std::string table_;
  std::string sql_;
  std::vector<Value> args_;
  std::vector<std::string> errors_;
  std::vector<std::string> error_columns_;
};

// A condition on the rows of entity E.
template <class E>
struct Pred {
  std::function<void(SqlWriter&)> render;
};

// An ORDER BY term (column names are checked against the selected table).
using OrderTerm = std::function<void(SqlWriter&)>;
OrderTerm Asc(std::initializer_list<std::string_view> columns);
OrderTerm Desc(std::initializer_list<std::string_view> columns);
template <class... S>
OrderTerm Asc(S... columns) {
  return Asc({std::string_view(columns)...});
}
template <class... S>
OrderTerm Desc(S... columns) {
  return Desc({std::string_view(columns)...});
}

// "unknown table %q" / "unknown column %q for table %q", checked against the 43 tables.
std::optional<std::string> checkColumn(std::string_view table, std::string_view column);

namespace sql {

// Lists longer than this travel as one JSON array parameter, so any number of values works.
inline constexpr size_t kMaxInlineList = 200;

void Compare(SqlWriter& w, std::string_view column, std::string_view op, const Value& v);
void IsNull(SqlWriter& w, std::string_view column, bool null);
void In(SqlWriter& w, std::string_view column, const std::vector<Value>& values, bool negate);
// Case-folded containment: column and text are lower-cased by the same Unicode rules.
void ContainsFold(SqlWriter& w, std::string_view column, std::string_view text);
void Like(SqlWriter& w, std::string_view column, std::string_view prefix, std::string_view text,
          std::string_view suffix);
void EqualFold(SqlWriter& w, std::string_view column, std::string_view text);
// EXISTS (SELECT `target`.`id` FROM `target` WHERE `target`.`id` = `table`.`fk` AND ...)
void HasNeighborWith(SqlWriter& w, std::string_view fk_column, std::string_view target_table,
                     const std::vector<std::function<void(SqlWriter&)>>& preds);
// EXISTS (SELECT `child`.`fk` FROM `child` WHERE `child`.`fk` = `table`.`id` AND ...)
void HasChildWith(SqlWriter& w, std::string_view child_table, std::string_view fk_column,
                  const std::vector<std::function<void(SqlWriter&)>>& preds);
// Escapes "%", "_" and "\" with "\"; reports whether anything was escaped.
std::string EscapeLike(std::string_view text, bool* escaped);

// SQL function: Unicode simple lower-case mapping of a text.
inline constexpr std::string_view kFoldFunction = "ent_unicode_lower";
// SQL function of a text and a lower-cased needle: 1 when the text, lower-cased by Unicode
// rules, contains the needle, else 0.
inline constexpr std::string_view kContainsFoldFunction = "ent_contains_fold";

}  // namespace sql

template <class E>
Pred<E> And(std::vector<Pred<E>> preds) {
  return {[preds = std::move(preds)](SqlWriter& w) {
    if (preds.empty()) return;
    w.Raw("(");
    for (size_t i = 0; i < preds.size(); ++i) {
      if (i) w.Raw(" AND ");
      preds[i].render(w);
    }
    w.Raw(")");
  }};
}

// No predicate adds nothing (matches every row); one is itself; several are joined by OR.
template <class E>
Pred<E> Or(std::vector<Pred<E>> preds) {
  return {[preds = std::move(preds)](SqlWriter& w) {
    if (preds.empty()) {
      w.Raw("TRUE");
      return;
    }
    if (preds.size() == 1) {
      preds[0].render(w);
      return;
    }
    w.Raw("(");
    for (size_t i = 0; i < preds.size(); ++i) {
      if (i) w.Raw(" OR ");
      preds[i].render(w);
    }
    w.Raw(")");
  }};
}

template <class E>
Pred<E> Not(Pred<E> p) {
  return {[p = std::move(p)](SqlWriter& w) {
    w.Raw("NOT (");
    p.render(w);
    w.Raw(")");
  }};
}

}  // namespace ent
