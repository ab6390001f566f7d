/*
 * Turns a Mutation, a change set with one slot per field, into SQL on a single SQLite connection.
 * FillInfo prepares the entity's description first, and the position of a field in `info.fields`
 * is also its slot in `values`, `adds` and `cleared`. Insert, Upsert and Update neither fill in
 * defaults nor check rules, so ApplyCreateDefaults and CheckCreate, or ApplyUpdateDefaults and
 * CheckUpdate, have to run before them, defaults first. The writing functions pass SQLite's errors
 * through ClassifyWriteError, so that callers can recognise a constraint failure.
 */
#include <sqlite3.h>

#include <algorithm>

#include "base/strings.hpp"
#include "base/time.hpp"
#include "base/try.hpp"
#include "ent/entity.hpp"
#include "ent/errors.hpp"
#include "ent/field.hpp"
#include "ent/schema/ddl.hpp"
#include "ent/schema/naming.hpp"

namespace ent {

// The result is also the field's slot in a Mutation. FillInfo adds `id` to `columns` but not to
// `fields`, so ValidColumn accepts `id` while this gives -1 for it.
int EntityInfo::FieldIndex(std::string_view column) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->name == column) return static_cast<int>(i);
  }
  return -1;
}

bool EntityInfo::ValidColumn(std::string_view column) const {
  return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// Expects a fresh `info`, because `info.fields` is appended to and not reset, and one entry in
// `modes` for each field.
void FillInfo(EntityInfo& info, std::string entity, std::vector<schema::Column> fields,
              const std::vector<NullMode>& modes, std::vector<schema::Index> indexes,
              std::vector<schema::ForeignKey> fks, std::string edge_ref_name,
              std::vector<std::string> retired_indexes) {
  info.name = entity;
  // Edge reference columns go last in the table, while `info.fields` keeps the given order. With
  // fields a, b, c where b is the edge reference, the table has a, c, b, but b stays at index 1 in
  // a Mutation.
  std::vector<schema::Column> table_order;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (modes[i] != NullMode::EdgeRef) table_order.push_back(fields[i]);
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (modes[i] == NullMode::EdgeRef) table_order.push_back(fields[i]);
  }
  info.table = schema::MakeTable(std::move(entity), std::move(table_order), std::move(indexes),
                                 std::move(fks));
  info.table.retired_indexes = std::move(retired_indexes);
  info.columns = {"id"};
  for (size_t i = 0; i < fields.size(); ++i) {
    // Looked up by name because positions in the table can differ from those in `fields`. The
    // pointers come from `info.table`, which therefore has to be built before this loop.
    info.fields.push_back(info.table.Find(fields[i].name));
    info.columns.push_back(fields[i].name);
    if (modes[i] == NullMode::EdgeRef) info.edge_ref = static_cast<int>(i);
  }
  info.edge_ref_name = std::move(edge_ref_name);
  // Puts `id` first and then the fields in slot order, so in a row selected with this list column
  // 0 is the id and column i + 1 is `info.fields[i]`.
  SqlWriter w(info.table.name);
  w.Column("id");
  for (const schema::Column* c : info.fields) w.Raw(", ").Column(c->name);
  info.select_list = w.sql();
}

std::string OpString(Op op) {
  switch (op) {
    case Op::Create:
      return "OpCreate";
    case Op::Update:
      return "OpUpdate";
    case Op::UpdateOne:
      return "OpUpdateOne";
    case Op::Delete:
      return "OpDelete";
    case Op::DeleteOne:
      return "OpDeleteOne";
  }
  // Reached by a value that equals none of the cases: 64, if it is not one of them, prints as
  // Op(64).
  return "Op(" + std::to_string(static_cast<uint32_t>(op)) + ")";
}

namespace ops {
namespace {

// Covers constants only. The Now default needs the clock, so ApplyCreateDefaults handles it
// separately.
Value FixedDefault(const schema::Default& d) {
  switch (d.type) {
    case schema::Default::Type::Text:
      return d.text;
    case schema::Default::Type::Bool:
      return d.b;
    case schema::Default::Type::Int:
      return d.i;
    default:
      return Null{};
  }
}

base::Error Plain(std::string text) {
  return base::Error(base::ErrorKind::Validation, std::move(text));
}

std::string FieldRef(const EntityInfo& info, std::string_view field) {
  return "\"" + info.name + "." + std::string(field) + "\"";
}

// Stops at the first field, in slot order, that breaks its rule. Empty slots are skipped, so
// whether a value is required has to be decided elsewhere.
base::Status CheckValues(const EntityInfo& info, const Mutation& m) {
  for (size_t i = 0; i < info.fields.size(); ++i) {
    if (!m.values[i]) continue;
    if (auto err = Validate(info, *info.fields[i], *m.values[i])) {
      return base::Fail(NewValidationError(
          info.fields[i]->name, base::Error::Wrap("ent: validator failed for field " +
                                                      FieldRef(info, info.fields[i]->name) + ": ",
                                                  *err)));
    }
  }
  return base::Ok();
}

}  // namespace

// Fills empty slots only, so a value given by the caller wins, and a slot that holds Null counts
// as given. A field without a default stays empty for CheckCreate to judge.
void ApplyCreateDefaults(const EntityInfo& info, Mutation& m) {
  for (size_t i = 0; i < info.fields.size(); ++i) {
    if (m.values[i]) continue;
    const schema::Column& c = *info.fields[i];
    if (c.def.IsFixed()) {
      m.values[i] = FixedDefault(c.def);
    } else if (c.def.type == schema::Default::Type::Now) {
      m.values[i] = base::Now();
    }
  }
}

// A filled slot is enough to make Update write, so an otherwise empty change set still issues an
// UPDATE when the entity has such a field. Clearing that field alone stores the current time too,
// since a value outranks a clear.
void ApplyUpdateDefaults(const EntityInfo& info, Mutation& m) {
  for (size_t i = 0; i < info.fields.size(); ++i) {
    if (info.fields[i]->update_now && !m.values[i]) m.values[i] = base::Now();
  }
}

// Returns an error only when the rule is broken. A value of another type than the rule expects,
// NULL included, is judged as length 0, number 0 or empty text: NULL fails NotEmpty and Positive
// but passes NonNegative.
std::optional<base::Error> Validate(const EntityInfo& info, const schema::Column& c,
                                    const Value& v) {
  switch (c.rule) {
    case schema::Rule::None:
      return std::nullopt;
    case schema::Rule::NotEmpty: {
      // The length is counted in bytes, not characters, and a text of blanks passes.
      size_t n = 0;
      if (const auto* s = std::get_if<std::string>(&v)) n = s->size();
      if (const auto* b = std::get_if<Blob>(&v)) n = b->data.size();
      if (n < 1) return Plain("value is less than the required length");
      return std::nullopt;
    }
    case schema::Rule::Positive:
    case schema::Rule::NonNegative: {
      int64_t x = 0;
      if (const auto* p = std::get_if<int64_t>(&v)) x = *p;
      // The bound is inclusive: 0 fails Positive because 0 < 1, and passes NonNegative because 0 <
      // 0 is false.
      int64_t min = c.rule == schema::Rule::Positive ? 1 : 0;
      if (x < min) return Plain("value out of range");
      return std::nullopt;
    }
    case schema::Rule::Enum: {
      const auto* s = std::get_if<std::string>(&v);
      std::string text = s ? *s : "";
      for (const std::string& allowed : c.enum_values) {
        if (allowed == text) return std::nullopt;
      }
      return Plain(info.table.module + ": invalid enum value for " + c.name +
                   " field: " + base::Quote(text));
    }
  }
  return std::nullopt;
}

// Run this after the defaults are in place, or a field that has one is reported as missing. The
// first problem in slot order is returned and the rest are not collected.
base::Status CheckCreate(const EntityInfo& info, const Mutation& m) {
  for (size_t i = 0; i < info.fields.size(); ++i) {
    const schema::Column& c = *info.fields[i];
    if (!m.values[i] && !c.nullable) {
      return base::Fail(NewValidationError(
          c.name, Plain("ent: missing required field " + FieldRef(info, c.name))));
    }
    if (m.values[i]) {
      if (auto err = Validate(info, c, *m.values[i])) {
        return base::Fail(NewValidationError(
            c.name, base::Error::Wrap(
                        "ent: validator failed for field " + FieldRef(info, c.name) + ": ", *err)));
      }
    }
  }
  // A reference column that is not nullable was already reported by the loop as a missing field.
  // This catches the nullable one, and names the edge instead of the column.
  if (info.edge_ref >= 0 && !m.values[info.edge_ref]) {
    return base::Fail(NewValidationError(
        info.edge_ref_name,
        Plain("ent: missing required edge " + FieldRef(info, info.edge_ref_name))));
  }
  return base::Ok();
}

// Unlike in CheckCreate, an empty slot is no error, since an update leaves that column as it is.
base::Status CheckUpdate(const EntityInfo& info, const Mutation& m) {
  TRY(CheckValues(info, m));
  if (info.edge_ref >= 0 && m.edge_cleared && m.values[info.edge_ref]) {
    return base::Fail(
        Plain("ent: clearing a required unique edge " + FieldRef(info, info.edge_ref_name)));
  }
  return base::Ok();
}

// Text and blobs are bound in place from the writer's own arguments, so `w` must stay alive and
// unchanged for as long as the statement is used. Callers declare the writer before the statement
// for that reason.
base::Result<sqlite::Stmt> PrepareBound(sqlite::Connection& conn, SqlWriter& w) {
  auto st = TRY(conn.Prepare(w.sql()));
  int i = 1;
  for (const Value& v : w.args()) {
    if (const auto* s = std::get_if<std::string>(&v)) {
      st.BindTextInPlace(i, *s);
    } else if (const auto* b = std::get_if<Blob>(&v)) {
      st.BindBlobInPlace(i, b->data);
    } else {
      BindValue(st, i, v);
    }
    ++i;
  }
  return st;
}

namespace {

// SQLite refuses statements with more parameters than this.
constexpr size_t kMaxParams = 32766;

// Binds a value in place: the bytes are not copied, so they must outlive the statement's use.
// Times are formatted into `texts`, which must not reallocate while the statement is in use.
void BindInPlace(sqlite3_stmt* st, int i, const Value& v, std::vector<std::string>& texts) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    sqlite3_bind_text64(st, i, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
  } else if (const auto* n = std::get_if<int64_t>(&v)) {
    sqlite3_bind_int64(st, i, *n);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    sqlite3_bind_int64(st, i, *b ? 1 : 0);
  } else if (const auto* t = std::get_if<base::Time>(&v)) {
    // A string may keep short text inside the object itself, so if `texts` grew and moved its
    // strings, pointers bound earlier would dangle. Callers must reserve enough room beforehand.
    texts.push_back(FormatTime(*t));
    sqlite3_bind_text64(st, i, texts.back().data(), texts.back().size(), SQLITE_STATIC,
                        SQLITE_UTF8);
  } else if (const auto* blob = std::get_if<Blob>(&v)) {
    sqlite3_bind_blob64(st, i, blob->data.data(), blob->data.size(), SQLITE_STATIC);
  } else if (const auto* d = std::get_if<double>(&v)) {
    sqlite3_bind_double(st, i, *d);
  } else {
    sqlite3_bind_null(st, i);
  }
}

// `conflict` is an ON CONFLICT clause (with its leading blank) or empty.
base::Result<std::vector<int64_t>> InsertChunk(sqlite::Connection& conn, const EntityInfo& info,
                                               const std::vector<const Mutation*>& rows,
                                               const std::vector<int>& cols,
                                               std::string_view conflict = {}) {
  std::string sql = "INSERT INTO " + schema::QuoteIdent(info.table.name);
  if (cols.empty()) {
    // DEFAULT VALUES inserts exactly one row, whatever the size of `rows`. Insert therefore uses
    // chunks of one row when no column is set.
    sql += " DEFAULT VALUES";
  } else {
    sql += " (";
    for (size_t k = 0; k < cols.size(); ++k) {
      if (k) sql += ", ";
      sql += schema::QuoteIdent(info.fields[cols[k]]->name);
    }
    sql += ") VALUES ";
    // A group of n marks takes 3n characters and its leading separator 2 more: for two columns ",
    // (?, ?)" is 8, which is 2 * 3 + 2. The 20 leaves room for the RETURNING part.
    sql.reserve(sql.size() + rows.size() * (cols.size() * 3 + 2) + 20);
    for (size_t r = 0; r < rows.size(); ++r) {
      sql += r ? ", (?" : "(?";
      for (size_t k = 1; k < cols.size(); ++k) sql += ", ?";
      sql += ')';
    }
  }
  sql += conflict;
  sql += " RETURNING `id`";
  // Declared before the statement, so that they outlive its bindings.
  std::vector<std::string> texts;
  size_t time_cols = 0;
  for (int c : cols) time_cols += info.fields[c]->kind == schema::Kind::Time;
  // One text per time column and row is the most that can be needed: 2 time columns and 100 rows
  // reserve 200. This relies on time values appearing only in columns of kind Time.
  texts.reserve(time_cols * rows.size());
  auto st = conn.Prepare(sql);
  if (!st) return base::Fail(ClassifyWriteError(st.error()));
  int p = 1;
  for (const Mutation* m : rows) {
    for (int c : cols) {
      const auto& v = m->values[c];
      if (v) {
        BindInPlace(st->raw(), p, *v, texts);
      } else {
        // Another row sets this column, so it is part of the statement. This row gets an explicit
        // NULL, and a default declared in the table does not apply.
        sqlite3_bind_null(st->raw(), p);
      }
      // Parameters are numbered on across the rows: with 3 columns the first row takes 1 to 3 and
      // the second starts at 4.
      ++p;
    }
  }
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (;;) {
    auto step = st->Step();
    if (!step) return base::Fail(ClassifyWriteError(step.error()));
    if (!*step) break;
    ids.push_back(st->ColumnInt(0));
  }
  // Ids of one statement grow with the row order; RETURNING does not promise its own order.
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// Expects at least one row: without any, no column is collected, and DEFAULT VALUES would still
// write a row.
base::Result<std::vector<int64_t>> Insert(sqlite::Connection& conn, const EntityInfo& info,
                                          const std::vector<const Mutation*>& rows) {
  // Collects each column that at least one row sets. If one row sets only a and another only b,
  // both are written with a and b, the gaps as NULL. Columns that no row sets are left out, so the
  // table's own default applies to them.
  std::vector<int> cols;
  for (size_t i = 0; i < info.fields.size(); ++i) {
    for (const Mutation* m : rows) {
      if (m->values[i]) {
        cols.push_back(static_cast<int>(i));
        break;
      }
    }
  }
  // With 10 columns a statement holds 32766 / 10 = 3276 rows, so 7000 rows go out as 3276, 3276
  // and 448.
  size_t per_chunk = cols.empty() ? 1 : std::max<size_t>(1, kMaxParams / cols.size());
  if (rows.size() <= per_chunk) return InsertChunk(conn, info, rows, cols);
  // Too many parameters for one statement: several statements, one all-or-nothing unit.
  bool own_tx = !conn.InTransaction();
  // Inside a caller's transaction no savepoint is made. If a later chunk fails there, the earlier
  // ones stay written until the caller rolls back.
  if (own_tx) {
    TRY(conn.Exec("SAVEPOINT ent_bulk"));
  }
  std::vector<int64_t> ids;
  for (size_t start = 0; start < rows.size(); start += per_chunk) {
    std::vector<const Mutation*> chunk(
        rows.begin() + static_cast<long>(start),
        rows.begin() + static_cast<long>(std::min(rows.size(), start + per_chunk)));
    auto part = InsertChunk(conn, info, chunk, cols);
    if (!part) {
      // ROLLBACK TO undoes the rows but leaves the savepoint open, and RELEASE then closes it.
      // Their own results are dropped so that the caller gets the error of the insert.
      if (own_tx) {
        (void)conn.Exec("ROLLBACK TO ent_bulk");
        (void)conn.Exec("RELEASE ent_bulk");
      }
      return part;
    }
    ids.insert(ids.end(), part->begin(), part->end());
  }
  if (own_tx) {
    TRY(conn.Exec("RELEASE ent_bulk"));
  }
  return ids;
}

// Inserts the row or, if it collides on the `conflict` columns, updates the stored one, and
// returns the id of whichever was written. SQLite requires a unique index or key on exactly those
// columns.
base::Result<int64_t> Upsert(sqlite::Connection& conn, const EntityInfo& info, const Mutation& m,
                             const std::vector<std::string_view>& conflict,
                             const std::vector<std::string_view>& update) {
  auto names = [&](const std::vector<std::string_view>& columns,
                   bool assign) -> base::Result<std::string> {
    std::string out;
    for (std::string_view c : columns) {
      // Names are checked against the fields before they enter the SQL. `id` is not among the
      // fields FillInfo is given a special entry for, so it is normally refused.
      if (info.FieldIndex(c) < 0) {
        return base::Fail(base::ErrorKind::InvalidArgument,
                          "ent: " + info.name + " has no field " + std::string(c));
      }
      if (!out.empty()) out += ", ";
      out += schema::QuoteIdent(c);
      // `excluded` is SQLite's name for the row that could not be inserted, as in name =
      // excluded.name. A listed column that the change set leaves empty therefore overwrites the
      // stored value with its table default or NULL.
      if (assign) out += " = excluded." + schema::QuoteIdent(c);
    }
    return out;
  };
  std::string target = TRY(names(conflict, false));
  std::string set = TRY(names(update, true));
  if (target.empty() || set.empty()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "ent: an upsert names its conflict and update columns");
  }
  std::vector<int> cols;
  for (size_t i = 0; i < info.fields.size(); ++i) {
    if (m.values[i]) cols.push_back(static_cast<int>(i));
  }
  auto ids = TRY(
      InsertChunk(conn, info, {&m}, cols, " ON CONFLICT (" + target + ") DO UPDATE SET " + set));
  if (ids.size() != 1) return base::Fail(Plain("ent: an upsert wrote no row"));
  return ids.front();
}

namespace {
// Writes nothing when there is neither an id nor a predicate, and the statement then covers the
// whole table. With `with_id` set, `m.id` is dereferenced and must hold a value.
void RenderWhere(SqlWriter& w, const Mutation& m, bool with_id) {
  bool first = true;
  auto sep = [&] {
    w.Raw(first ? " WHERE " : " AND ");
    first = false;
  };
  if (with_id) {
    sep();
    w.Column("id").Raw(" = ").Arg(*m.id);
  }
  for (const auto& p : m.predicates) {
    sep();
    // Predicates are joined as they come, so one that contains OR has to bring its own
    // parentheses.
    p(w);
  }
}
}  // namespace

// Returns the number of rows affected, so 0 means that nothing matched and is not an error here.
base::Result<int64_t> Update(sqlite::Connection& conn, const EntityInfo& info, const Mutation& m) {
  SqlWriter w(info.table.name);
  w.Raw("UPDATE ").Ident(info.table.name).Raw(" SET ");
  bool any = false;
  auto sep = [&] {
    if (any) w.Raw(", ");
    any = true;
  };
  // One assignment per column, the one that takes effect when a column is cleared, set and
  // added to in one change set: an addition to the stored value wins over a set value, and a set
  // value over a clear.
  for (size_t i = 0; i < info.fields.size(); ++i) {
    const std::string& col = info.fields[i]->name;
    if (m.adds[i]) {
      sep();
      // NULL plus a number is NULL in SQL, so the COALESCE makes an addition start from 0: adding
      // 5 to a NULL column stores 5.
      w.Ident(col).Raw(" = COALESCE(").Column(col).Raw(", 0) + ").Arg(*m.adds[i]);
    } else if (m.values[i]) {
      sep();
      w.Ident(col).Raw(" = ").Arg(*m.values[i]);
    } else if (m.cleared[i] || (m.edge_cleared && static_cast<int>(i) == info.edge_ref)) {
      sep();
      w.Ident(col).Raw(" = NULL");
    }
  }
  if (!any) {
    // Nothing to set: count the rows the update would select, changing nothing.
    SqlWriter c(info.table.name);
    c.Raw("SELECT COUNT(*) FROM ").Ident(info.table.name);
    // Uses the same condition as the real update, so a row that is missing or filtered out still
    // gives 0.
    RenderWhere(c, m, m.op == Op::UpdateOne);
    auto st = TRY(PrepareBound(conn, c));
    auto step = TRY(st.Step());
    return step ? st.ColumnInt(0) : 0;
  }
  RenderWhere(w, m, m.op == Op::UpdateOne);
  auto st = PrepareBound(conn, w);
  if (!st) return base::Fail(ClassifyWriteError(st.error()));
  auto n = st->Exec();
  if (!n) return base::Fail(ClassifyWriteError(n.error()));
  return *n;
}

// Does not look at `m.id`, not even for DeleteOne: the id has to be among the predicates. Without
// predicates the whole table is emptied.
base::Result<int64_t> Delete(sqlite::Connection& conn, const EntityInfo& info, const Mutation& m) {
  SqlWriter w(info.table.name);
  w.Raw("DELETE FROM ").Ident(info.table.name);
  RenderWhere(w, m, false);
  auto st = PrepareBound(conn, w);
  if (!st) return base::Fail(ClassifyWriteError(st.error()));
  auto n = st->Exec();
  if (!n) return base::Fail(ClassifyWriteError(n.error()));
  return *n;
}

// Same condition as Delete, but it collects the ids of the removed rows. They are left in the
// order SQLite returns them, which is not guaranteed.
base::Result<std::vector<int64_t>> DeleteReturningIDs(sqlite::Connection& conn,
                                                      const EntityInfo& info, const Mutation& m) {
  SqlWriter w(info.table.name);
  w.Raw("DELETE FROM ").Ident(info.table.name);
  RenderWhere(w, m, false);
  w.Raw(" RETURNING ").Ident("id");
  auto st = PrepareBound(conn, w);
  if (!st) return base::Fail(ClassifyWriteError(st.error()));
  std::vector<int64_t> ids;
  for (;;) {
    auto step = st->Step();
    if (!step) return base::Fail(ClassifyWriteError(step.error()));
    if (!*step) break;
    ids.push_back(st->ColumnInt(0));
  }
  return ids;
}

// Needs `m.id` and applies the predicates as well, so a row that exists but fails one of them
// gives false.
base::Result<bool> ExistsWith(sqlite::Connection& conn, const EntityInfo& info, const Mutation& m) {
  SqlWriter w(info.table.name);
  w.Raw("SELECT 1 FROM ").Ident(info.table.name);
  RenderWhere(w, m, true);
  w.Raw(" LIMIT 1");
  auto st = TRY(PrepareBound(conn, w));
  auto step = TRY(st.Step());
  return step;
}

}  // namespace ops
}  // namespace ent

namespace ent {
// A column the entity does not have passes as valid. The error is the bare rule message, without
// the field prefix that CheckCreate and CheckUpdate add.
base::Status ValidateEnum(const EntityInfo& info, std::string_view column, std::string_view value) {
  int i = info.FieldIndex(column);
  if (i < 0) return base::Ok();
  if (auto err = ops::Validate(info, *info.fields[i], Value(std::string(value)))) {
    return base::Fail(*err);
  }
  return base::Ok();
}
}  // namespace ent
