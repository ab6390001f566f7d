// A real SQLite file in a temporary directory for the schema-creation tests: raw connections,
// a statement log, and helpers that read the file's schema back.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.hpp"
#include "ent/migrate/live_schema.hpp"
#include "ent/migrate/migrate.hpp"
#include "ent/migrate/plan.hpp"
#include "ent/schema/ddl.hpp"
#include "ent/schema/table.hpp"
#include "sqlite/connection.hpp"
#include "support/temp_dir.hpp"

namespace ent::migrate::testing {

// Helpers are public so that case tables can use them.
class MigrateFile : public ::testing::Test {
 public:
  // ASSERT_NE is fatal, so a test body does not start with a null connection.
  void SetUp() override {
    path_ = dir_.Path("client.db");
    conn_ = Open(true);
    ASSERT_NE(conn_, nullptr);
  }
  void TearDown() override { conn_.reset(); }

  std::unique_ptr<sqlite::Connection> Open(bool foreign_keys) {
    auto c = sqlite::Connection::Open("file:" + path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(c) << c.error().message();
    if (!c) return nullptr;
    // foreign_keys is set explicitly in both cases, so the result does not depend on the default
    // that SQLite was built with.
    auto st =
        (*c)->ExecScript(std::string("PRAGMA busy_timeout = 10000; PRAGMA journal_mode = WAL; ") +
                         "PRAGMA foreign_keys = " + (foreign_keys ? "on" : "off"));
    EXPECT_TRUE(st) << st.error().message();
    return std::move(*c);
  }

  // Returns the status for tests that expect a refusal; the others use MustMigrate.
  base::Status Migrate() { return Create(ctx_, *conn_, schema::Tables()); }
  // A failed ASSERT leaves just this helper, so the calling test carries on with its next line.
  // The same holds for Exec.
  void MustMigrate() {
    auto st = Migrate();
    ASSERT_TRUE(st) << st.error().message();
  }

  void Exec(const std::string& sql) {
    auto st = conn_->ExecScript(sql);
    ASSERT_TRUE(st) << sql << ": " << st.error().message();
  }
  // Expects a row. Without one it records a failure and returns -1.
  int64_t Int(const std::string& sql) {
    auto s = conn_->Prepare(sql);
    EXPECT_TRUE(s) << sql;
    if (!s) return -1;
    auto row = s->Step();
    EXPECT_TRUE(row && *row) << sql;
    return (row && *row) ? s->ColumnInt(0) : -1;
  }
  // A query without rows is a valid answer here and gives "<no row>", while a NULL gives "<null>".
  // StoredSQL relies on the first to tell that an object does not exist.
  std::string Text(const std::string& sql) {
    auto s = conn_->Prepare(sql);
    EXPECT_TRUE(s) << sql;
    if (!s) return "";
    auto row = s->Step();
    if (!row || !*row) return "<no row>";
    return s->ColumnIsNull(0) ? "<null>" : std::string(s->ColumnText(0));
  }
  // A NULL becomes "<null>" and is not skipped, so positions in the result match the rows.
  std::vector<std::string> Texts(const std::string& sql) {
    std::vector<std::string> out;
    auto s = conn_->Prepare(sql);
    EXPECT_TRUE(s) << sql;
    if (!s) return out;
    for (;;) {
      auto row = s->Step();
      if (!row || !*row) break;
      out.push_back(s->ColumnIsNull(0) ? "<null>" : std::string(s->ColumnText(0)));
    }
    return out;
  }

  // The CREATE text the file stores for a table or index.
  std::string StoredSQL(const std::string& name) {
    return Text("SELECT sql FROM sqlite_master WHERE name = '" + name + "'");
  }
  // The whole schema catalogue, one line per object, in name order.
  std::vector<std::string> Catalogue() {
    return Texts(
        "SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM sqlite_master ORDER BY name");
  }
  // Ordered by column position, so tests can check where a column ended up.
  std::vector<std::string> ColumnNames(const std::string& table) {
    return Texts("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  }
  std::vector<std::string> IndexColumns(const std::string& index) {
    return Texts("SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno");
  }
  int64_t SchemaVersion() { return Int("PRAGMA schema_version"); }
  bool ForeignKeysOn() { return Int("PRAGMA foreign_keys") == 1; }

  // The declared tables whose file version differs from the declaration, with the differences.
  std::vector<std::string> Outdated() {
    std::vector<std::string> names;
    for (const schema::Table* t : schema::Tables()) names.push_back(t->name);
    // Reads all declared names in one go; a table the file lacks has no entry in the result.
    auto live = ReadLiveTables(*conn_, names);
    EXPECT_TRUE(live) << live.error().message();
    std::vector<std::string> out;
    for (const schema::Table* t : schema::Tables()) {
      auto it = live->find(t->name);
      // A null second argument tells the planner that the file has no such table.
      TablePlan plan = PlanTable(*t, it == live->end() ? nullptr : &it->second);
      // Anything but Keep counts, so both a missing index and a needed rebuild put the table in
      // the list.
      if (plan.action != TablePlan::Action::Keep) {
        out.push_back(t->name + ": " + base::Join(plan.changes, "; "));
      }
    }
    return out;
  }

  // Replaces a table of the file by another definition (and its indexes); the rows go.
  void ReplaceTable(const schema::Table& t) {
    Exec("PRAGMA foreign_keys = off");
    Exec("DROP TABLE " + schema::QuoteIdent(t.name));
    Exec(schema::CreateTableSQL(t));
    for (const schema::Index& ix : schema::AllIndexes(t)) Exec(schema::CreateIndexSQL(t, ix));
    Exec("PRAGMA foreign_keys = on");
  }
  // Returns a copy, so a case can bend the definition without changing the declaration that the
  // upgrade compares against. An unknown name records a failure and gives an empty table.
  static schema::Table Declared(const std::string& name) {
    const schema::Table* t = schema::FindTable(name);
    EXPECT_NE(t, nullptr) << name;
    return t ? *t : schema::Table{};
  }
  // Only the column list changes. Pick a column that no index or key names, or creating the table
  // or its indexes fails.
  static void DropColumn(schema::Table& t, const std::string& column) {
    std::erase_if(t.columns, [&](const schema::Column& c) { return c.name == column; });
  }

  // Records the text of every statement the test connection runs while on.
  void Trace(bool on) {
    if (on) {
      // The log is cleared when tracing starts and kept when it stops, so tests read it after
      // Trace(false).
      statements_.clear();
      sqlite3_trace_v2(
          conn_->raw(), SQLITE_TRACE_STMT,
          [](unsigned, void* log, void*, void* x) -> int {
            // For this event SQLite passes the statement's text as the last argument. Storing it
            // as a string copies it, so the log does not depend on SQLite's buffer.
            static_cast<std::vector<std::string>*>(log)->push_back(static_cast<const char*>(x));
            return 0;
          },
          &statements_);
    } else {
      sqlite3_trace_v2(conn_->raw(), 0, nullptr, nullptr);
    }
  }
  // Matches a part anywhere in a logged statement; case and backticks have to agree.
  bool Ran(const std::string& part) const {
    return std::any_of(statements_.begin(), statements_.end(),
                       [&](const std::string& s) { return base::Contains(s, part); });
  }
  // Statements that could change the file (anything but reading queries and pragmas).
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const std::string& s : statements_) {
      std::string up = base::ToUpperASCII(s);
      // Pragma functions inside a query show up as comments ("-- PRAGMA table_info='x'").
      bool read = base::StartsWith(up, "SELECT ") || base::StartsWith(up, "-- PRAGMA ") ||
                  (base::StartsWith(up, "PRAGMA ") && !base::Contains(up, "="));
      if (!read) out.push_back(s);
    }
    return out;
  }

  // The defaulted comparison covers both sizes and both times, so touching either file makes two
  // states differ.
  struct FileState {
    uintmax_t db_size = 0, wal_size = 0;
    std::filesystem::file_time_type db_time, wal_time;
    bool operator==(const FileState&) const = default;
  };
  FileState Files() const {
    FileState f;
    // The overloads with an error code do not throw. A log file that does not exist yields fixed
    // error values, so two states without one still compare equal.
    std::error_code ec;
    f.db_size = std::filesystem::file_size(path_, ec);
    f.db_time = std::filesystem::last_write_time(path_, ec);
    f.wal_size = std::filesystem::file_size(path_ + "-wal", ec);
    f.wal_time = std::filesystem::last_write_time(path_ + "-wal", ec);
    return f;
  }

  base::Context ctx_ = base::Context::Background();
  // Declared before the connection, so the directory outlives it even if TearDown has not run.
  testsupport::TempDir dir_;
  std::string path_;
  std::unique_ptr<sqlite::Connection> conn_;
  std::vector<std::string> statements_;
};

}  // namespace ent::migrate::testing
