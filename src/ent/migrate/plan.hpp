// Comparing a declared table with what the file holds, and the statements that bring the file
// up to the declaration.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ent/migrate/live_schema.hpp"
#include "ent/schema/table.hpp"

namespace ent::migrate {

struct TablePlan {
  enum class Action {
    Keep,     // up to date
    Create,   // the file lacks the table
    Alter,    // only columns outside every index and foreign key, and indexes, are missing, or
              // the file has retired indexes
    Rebuild,  // any other difference: copy the rows into a fresh table
  };
  const schema::Table* table = nullptr;
  Action action = Action::Keep;
  std::vector<const schema::Column*> add_columns;  // declared, missing in the file; table order
  std::vector<schema::Index> add_indexes;          // declared (names shortened), missing
  std::vector<std::string> drop_indexes;           // retired, in the file
  std::vector<std::string> changes;                // the differences found, one line each
};

// A table default in a comparable form: literals without their spelling differences (quotes,
// parentheses, true/false against 1/0, letter case of keywords); none for no default or NULL.
std::optional<std::string> NormalizeDefault(std::optional<std::string_view> sql);

// Compares one declared table with the file's version of it (nullptr: the file lacks it).
// Columns and indexes that only the file has are not differences, but for the retired indexes;
// foreign keys are.
TablePlan PlanTable(const schema::Table& t, const LiveTable* live);

// One statement of the change, with the description its failure is reported under.
struct Step {
  std::string description;  // "create \"client_sources\" table"
  std::string sql;
};

// CREATE TABLE and its indexes.
std::vector<Step> CreateSteps(const schema::Table& t);
// DROP INDEX per retired index, ADD COLUMN per missing column in table order, then the missing
// indexes.
std::vector<Step> AlterSteps(const TablePlan& plan);
// A fresh "new_<table>", the rows copied over the declared columns the old table has, the old
// table dropped, the new one renamed, and every declared index created.
std::vector<Step> RebuildSteps(const schema::Table& t, const LiveTable& live);

}  // namespace ent::migrate
