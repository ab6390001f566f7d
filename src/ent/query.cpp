#include "ent/query.hpp"

#include "base/try.hpp"

namespace ent::detail {
namespace {
void RenderWhere(SqlWriter& w, const QuerySpec& q) {
  for (size_t i = 0; i < q.predicates.size(); ++i) {
    w.Raw(i ? " AND " : " WHERE ");
    q.predicates[i](w);
  }
}

base::Status RenderOrder(SqlWriter& w, const QuerySpec& q) {
  if (q.order.empty()) return base::Ok();
  w.Raw(" ORDER BY ");
  for (const auto& term : q.order) term(w);
  if (!w.errors().empty()) {
    // A validation error naming the (first) unknown column, with every collected text.
    return base::Fail(
        NewValidationError(w.error_columns().front(),
                           base::Error(base::ErrorKind::Validation, base::Join(w.errors(), "; "))));
  }
  return base::Ok();
}

void RenderLimit(SqlWriter& w, const QuerySpec& q) {
  int64_t limit = q.limit.value_or(0);
  int64_t offset = q.offset.value_or(0);
  if (limit == 0 && offset == 0) return;
  w.Raw(" LIMIT ").Arg(limit > 0 ? limit : kNoLimit);
  if (offset > 0) w.Raw(" OFFSET ").Arg(offset);
}
}  // namespace

base::Result<std::vector<int>> SelectedFields(const EntityInfo& info, const QuerySpec& q) {
  std::vector<int> cols;
  if (q.fields.empty()) {
    for (size_t i = 0; i < info.fields.size(); ++i) cols.push_back(static_cast<int>(i));
    return cols;
  }
  for (const std::string& f : q.fields) {
    if (f == "id") continue;
    int i = info.FieldIndex(f);
    if (i < 0) {
      return base::Fail(NewValidationError(
          f, base::Error(base::ErrorKind::Validation,
                         "ent: invalid field " + base::Quote(f) + " for query")));
    }
    if (std::find(cols.begin(), cols.end(), i) == cols.end()) cols.push_back(i);
  }
  return cols;
}

base::Status RenderSelect(SqlWriter& w, const EntityInfo& info, const QuerySpec& q,
                          const std::vector<int>& cols, bool ids_only) {
  w.Raw(q.unique.value_or(false) ? "SELECT DISTINCT " : "SELECT ");
  if (!ids_only && q.fields.empty() && w.table() == info.table.name) {
    w.Raw(info.select_list);  // every column, written once per entity
  } else {
    w.Column("id");
    if (!ids_only) {
      for (int f : cols) w.Raw(", ").Column(info.fields[f]->name);
    }
  }
  w.Raw(" FROM ").Ident(info.table.name);
  bool paged = q.limit.value_or(0) != 0 || q.offset.value_or(0) != 0;
  if (!ids_only && paged && !q.order.empty() && !q.unique.value_or(false)) {
    // A page in an order: its ids are chosen over the columns that the conditions and the
    // order read, and only the page's rows are read whole. Sorting whole rows would read the
    // wide columns (overflow pages included) of every matching row to keep one page of them.
    w.Raw(" WHERE ").Column("id").Raw(" IN (SELECT ").Column("id").Raw(" FROM ");
    w.Ident(info.table.name);
    RenderWhere(w, q);
    TRY(RenderOrder(w, q));
    RenderLimit(w, q);
    w.Raw(")");
    return RenderOrder(w, q);
  }
  RenderWhere(w, q);
  TRY(RenderOrder(w, q));
  if (ids_only && q.limit && *q.limit == 0) {
    w.Raw(" LIMIT 0");
    return base::Ok();
  }
  RenderLimit(w, q);
  return base::Ok();
}

base::Status RenderCount(SqlWriter& w, const EntityInfo& info, const QuerySpec& q,
                         const std::vector<int>& cols) {
  bool paged = q.limit.value_or(0) != 0 || q.offset.value_or(0) != 0;
  bool distinct = q.unique.value_or(false);
  auto seen_many = [](const QuerySpec& spec) {
    std::vector<std::string_view> names;
    for (const std::string& f : spec.fields) {
      if (std::find(names.begin(), names.end(), f) == names.end()) names.push_back(f);
    }
    return names.size() > 1;
  };
  std::string target;
  if (!q.fields.empty()) {
    // The selected columns as named (validated by SelectedFields), `id` included when named.
    (void)cols;
    SqlWriter c(info.table.name);
    std::vector<std::string_view> seen;
    for (const std::string& f : q.fields) {
      if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
      if (!seen.empty()) c.Raw(", ");
      seen.push_back(f);
      c.Column(f);
    }
    target = c.sql();
  } else {
    SqlWriter c(info.table.name);
    c.Column("id");
    target = c.sql();
  }
  if (paged || seen_many(q)) {
    // The count of the rows that the page would hold (or of the rows of several columns,
    // which COUNT itself does not take).
    w.Raw("SELECT COUNT(*) FROM (SELECT ").Raw(distinct ? "DISTINCT " : "").Raw(target);
    w.Raw(" FROM ").Ident(info.table.name);
    RenderWhere(w, q);
    RenderLimit(w, q);
    w.Raw(")");
    return base::Ok();
  }
  w.Raw("SELECT COUNT(").Raw(distinct ? "DISTINCT " : "").Raw(target).Raw(")");
  w.Raw(" FROM ").Ident(info.table.name);
  RenderWhere(w, q);
  return base::Ok();
}

}  // namespace ent::detail
