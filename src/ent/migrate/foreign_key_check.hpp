// The rows that break a foreign key, as PRAGMA foreign_key_check reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "sqlite/connection.hpp"

namespace ent::migrate {

struct Violation {
  std::string table;
  std::optional<int64_t> rowid;  // none for a table without rowid
  std::string parent;
  int64_t fkid = 0;
  bool operator==(const Violation&) const = default;
};

base::Result<std::vector<Violation>> ForeignKeyViolations(sqlite::Connection& conn);
// The violations of `after` that `before` does not have (each earlier one accounts for one).
std::vector<Violation> NewViolations(const std::vector<Violation>& before,
                                     const std::vector<Violation>& after);
// "[{table:client_source_apps rowid:3 parent:client_sources fkid:0} ...]"
std::string FormatViolations(const std::vector<Violation>& v);

}  // namespace ent::migrate
