/*
 * Brings a database file up to the declared tables and leaves it unwritten when nothing differs.
 * The connection form of Create reads the live tables, plans each declared one, and then applies
 * the plans in a single transaction between switching foreign-key enforcement off and on. The
 * driver form lends it a connection, and CreateAll supplies the client's driver and the full table
 * list. The plans point at the declared tables and a rebuild looks up its live table by declared
 * name, so both must stay alive until the transaction ends.
 */
#include "ent/migrate/migrate.hpp"

#include <map>
#include <string>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "ent/client.hpp"
#include "ent/migrate/foreign_key_check.hpp"
#include "ent/migrate/live_schema.hpp"
#include "ent/migrate/plan.hpp"

namespace ent::migrate {
namespace {

using Action = TablePlan::Action;

base::Error Wrapped(std::string_view prefix, const base::Error& cause) {
  return base::Error::Wrap(prefix, cause);
}

// Runs a clean-up statement even when the context has ended meanwhile.
base::Status ExecUnbound(sqlite::Connection& conn, std::string_view sql) {
  // The binding has to be a named local, so that it lasts until the script has run.
  sqlite::ContextBinding unbound(conn, nullptr);
  return conn.ExecScript(sql);
}

base::Result<bool> ForeignKeysOn(sqlite::Connection& conn) {
  auto s = TRY(conn.Prepare("PRAGMA foreign_keys"));
  auto row = TRY(s.Step());
  return row && s.ColumnInt(0) != 0;
}

base::Status RunSteps(sqlite::Connection& conn, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    // Stops at the first failure; the steps already run are undone by the caller's rollback.
    if (auto st = conn.ExecScript(step.sql); !st) {
      return base::Fail(Wrapped("sql/schema: " + step.description + ": ", st.error()));
    }
  }
  return base::Ok();
}

// The changes inside one transaction: existing tables first, then the missing ones, each group in
// creation order; rolled back on any failure or on a foreign-key violation the file did not have.
base::Status ApplyInTransaction(sqlite::Connection& conn, const std::vector<TablePlan>& plans,
                                const std::map<std::string, LiveTable>& live) {
  // IMMEDIATE takes the write lock now, so a competing writer makes this statement fail and not
  // one halfway through the changes.
  if (auto st = conn.ExecScript("BEGIN IMMEDIATE"); !st) {
    return base::Fail(Wrapped("sql/schema: begin transaction: ", st.error()));
  }
  // Inside the lambda an early return, including those in TRY, leaves only the work, so every
  // failure passes the rollback below.
  auto work = [&]() -> base::Status {
    // The baseline lets a file with old violations still be upgraded. If it had two and the same
    // two plus one more are found afterwards, only the extra one fails the change.
    auto before = ForeignKeyViolations(conn);
    if (!before) return base::Fail(Wrapped("sql/sqlite: check foreign keys: ", before.error()));
    for (const TablePlan& plan : plans) {
      if (plan.action == Action::Alter) {
        TRY(RunSteps(conn, AlterSteps(plan)));
      } else if (plan.action == Action::Rebuild) {
        // at() finds its entry because PlanTable chooses Rebuild only for a table that was found
        // in this map under the same name.
        TRY(RunSteps(conn, RebuildSteps(*plan.table, live.at(plan.table->name))));
      }
    }
    for (const TablePlan& plan : plans) {
      if (plan.action != Action::Create) continue;
      TRY(RunSteps(conn, CreateSteps(*plan.table)));
    }
    auto after = ForeignKeyViolations(conn);
    if (!after) return base::Fail(Wrapped("sql/sqlite: check foreign keys: ", after.error()));
    std::vector<Violation> added = NewViolations(*before, *after);
    if (!added.empty()) {
      return base::Fail(base::ErrorKind::Database,
                        "sql/sqlite: foreign key mismatch: " + FormatViolations(added));
    }
    if (auto st = conn.ExecScript("COMMIT"); !st) {
      return base::Fail(Wrapped("sql/schema: commit transaction: ", st.error()));
    }
    return base::Ok();
  };
  base::Status st = work();
  // SQLite may already have rolled back by itself after some errors, and a second ROLLBACK would
  // fail. Its result is dropped so that the first error is the one reported.
  if (!st && conn.InTransaction()) (void)ExecUnbound(conn, "ROLLBACK");
  return st;
}

}  // namespace

base::Status Create(const base::Context& ctx, sqlite::Connection& conn,
                    const std::vector<const schema::Table*>& tables) {
  sqlite::ContextBinding binding(conn, ctx);

  auto fk = ForeignKeysOn(conn);
  if (!fk) return base::Fail(Wrapped("sqlite: check foreign_keys pragma: ", fk.error()));
  // Checked before planning, so even an up-to-date file is refused with enforcement off. It also
  // means that switching it on at the end restores the state found here.
  if (!*fk) {
    return base::Fail(base::ErrorKind::Database, "sqlite: foreign_keys pragma is off: missing " +
                                                     base::Quote("_fk=1") +
                                                     " in the connection string");
  }

  std::vector<std::string> names;
  for (const schema::Table* t : tables) names.push_back(t->name);
  auto live = ReadLiveTables(conn, names);
  if (!live) return base::Fail(Wrapped("sql/schema: ", live.error()));

  std::vector<TablePlan> plans;
  bool changes = false;
  for (const schema::Table* t : tables) {
    auto it = live->find(t->name);
    plans.push_back(PlanTable(*t, it == live->end() ? nullptr : &it->second));
    changes = changes || plans.back().action != Action::Keep;
  }
  if (!changes) return base::Ok();

  // Foreign-key enforcement cannot change inside a transaction, and the rebuild needs it off.
  if (conn.InTransaction()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "sql/schema: cannot change the schema inside an open transaction");
  }
  if (auto st = conn.ExecScript("PRAGMA foreign_keys = off"); !st) {
    return base::Fail(Wrapped("sql/sqlite: set 'foreign_keys = off': ", st.error()));
  }
  base::Status st = ApplyInTransaction(conn, plans, *live);
  // Runs after success and failure alike, and without the context, so that a cancelled upgrade
  // does not leave the connection unenforced. If both the change and this fail, both errors are
  // joined.
  if (auto on = ExecUnbound(conn, "PRAGMA foreign_keys = on"); !on) {
    base::Error restore = Wrapped("sql/sqlite: set 'foreign_keys = on': ", on.error());
    return base::Fail(st ? restore : base::Error::Join({st.error(), restore}));
  }
  return st;
}

base::Status Create(const base::Context& ctx, Driver& driver,
                    const std::vector<const schema::Table*>& tables) {
  bool ran = false;
  base::Status st = driver.Run(ctx, [&](sqlite::Connection& conn) {
    ran = true;
    return Create(ctx, conn, tables);
  });
  // Only a failure before the callback ran, such as getting no connection, gets this prefix;
  // errors from the callback pass through unchanged.
  if (!st && !ran) return base::Fail(Wrapped("ent/migrate: ", st.error()));
  return st;
}

base::Status CreateAll(const base::Context& ctx, const Client& client) {
  return Create(ctx, *client.driver(), schema::Tables());
}

}  // namespace ent::migrate
