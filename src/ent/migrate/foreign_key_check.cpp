/*
 * Finds the foreign key violations that a change to the database introduced. ForeignKeyViolations
 * is taken once before and once after the change, NewViolations subtracts the first list from the
 * second, and FormatViolations prints the result.
 */
#include "ent/migrate/foreign_key_check.hpp"

#include <map>
#include <tuple>

#include "base/try.hpp"

namespace ent::migrate {

base::Result<std::vector<Violation>> ForeignKeyViolations(sqlite::Connection& conn) {
  auto s = TRY(conn.Prepare("PRAGMA foreign_key_check"));
  std::vector<Violation> out;
  for (;;) {
    auto row = TRY(s.Step());
    if (!row) break;
    Violation v;
    v.table = std::string(s.ColumnText(0));
    // SQLite reports NULL here for a table without rowids, and `rowid` then stays empty.
    if (!s.ColumnIsNull(1)) v.rowid = s.ColumnInt(1);
    v.parent = std::string(s.ColumnText(2));
    v.fkid = s.ColumnInt(3);
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<Violation> NewViolations(const std::vector<Violation>& before,
                                     const std::vector<Violation>& after) {
  auto key = [](const Violation& v) {
    // The has_value part keeps an absent rowid apart from rowid 0.
    return std::make_tuple(v.table, v.rowid.has_value(), v.rowid.value_or(0), v.parent, v.fkid);
  };
  // The decltype is never evaluated, so an empty `before` does no harm.
  std::map<decltype(key(before.front())), int> known;
  // Counts equal entries instead of just noting them: if a key occurs twice before and three times
  // after, one is reported as new.
  for (const Violation& v : before) ++known[key(v)];
  std::vector<Violation> out;
  for (const Violation& v : after) {
    auto it = known.find(key(v));
    if (it != known.end() && it->second > 0) {
      --it->second;
    } else {
      out.push_back(v);
    }
  }
  return out;
}

std::string FormatViolations(const std::vector<Violation>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += " ";
    out += "{table:" + v[i].table +
           " rowid:" + (v[i].rowid ? std::to_string(*v[i].rowid) : std::string("<nil>")) +
           " parent:" + v[i].parent + " fkid:" + std::to_string(v[i].fkid) + "}";
  }
  return out + "]";
}

}  // namespace ent::migrate
