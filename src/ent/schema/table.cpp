/*
 * Turns an entity name and its fields into a finished table definition, with `id` put first and
 * names filled in for indexes that have none.
 */
#include "ent/schema/table.hpp"

#include "base/strings.hpp"
#include "ent/schema/naming.hpp"

namespace ent::schema {

const Column* Table::Find(std::string_view column) const {
  for (const Column& c : columns) {
    if (c.name == column) return &c;
  }
  return nullptr;
}

Column Col(std::string name, Kind kind) {
  Column c;
  c.name = std::move(name);
  c.kind = kind;
  if (kind == Kind::Text) c.size = 2147483647;
  return c;
}

Column& Null(Column& c) {
  c.nullable = true;
  return c;
}

Table MakeTable(std::string entity, std::vector<Column> fields, std::vector<Index> indexes,
                std::vector<ForeignKey> foreign_keys) {
  Table t;
  t.name = TableName(entity);
  t.label = Label(entity);
  t.module = ModuleName(entity);
  // Moved only now, because the three derivations above still read `entity`.
  t.entity = std::move(entity);
  Column id = Col("id", Kind::Int);
  t.columns.push_back(id);
  for (Column& f : fields) t.columns.push_back(std::move(f));
  for (Index& ix : indexes) {
    // Needs t.module from above: an index on app_id and name in module "clientsourceapp" becomes
    // clientsourceapp_app_id_name.
    if (ix.name.empty()) ix.name = t.module + "_" + base::Join(ix.columns, "_");
  }
  t.indexes = std::move(indexes);
  t.foreign_keys = std::move(foreign_keys);
  return t;
}

}  // namespace ent::schema
