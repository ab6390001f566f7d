#include "ent/client.hpp"
#include "ent/schema/table.hpp"

namespace ent::schema {

const std::vector<const Table*>& Tables() {
  static const std::vector<const Table*> tables = {
      &ClientSettingEntity::Desc().table,
  };
  return tables;
}

const Table* FindTable(std::string_view name) {
  for (const Table* t : Tables()) {
    if (t->name == name) return t;
  }
  return nullptr;
}

}  // namespace ent::schema
