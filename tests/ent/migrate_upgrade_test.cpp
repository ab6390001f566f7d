// Upgrading a file whose tables differ from the declarations: in-place additions, rebuilds that
// keep the rows, what survives, and failures that leave the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "migrate_fixture.hpp"

namespace ent::migrate::testing {
namespace {

using schema::Default;

// Runs one upgrade scenario per table entry and then a few failures by hand. Each scenario starts
// from a current file, lets the case damage it, adds rows, migrates again under trace and compares
// the logged statements with the kind of change expected. Rows, foreign keys and the planner's
// verdict are checked afterwards, and a further run has to write nothing. The failure tests
// compare the catalogue before and after, to show that a refused upgrade leaves no trace, and
// check that violations which were there before do not block one.
enum class Expect { Nothing, Alter, Rebuild };

struct UpgradeCase {
  std::string name;
  std::string table;  // the table the case changes
  Expect expect;
  std::function<void(MigrateFile&)> tamper;      // on an up-to-date file, before the rows
  // Matched as substrings of the log, so the beginning of a long statement is enough. In an Alter
  // case, an entry starting with DROP INDEX also permits that drop.
  std::vector<std::string> statements;           // parts of statements the upgrade must run
  // Empty by default, so a case without extra checks leaves it out; the test asks before calling
  // it.
  std::function<void(MigrateFile&)> check = {};  // after the upgrade
};

// GoogleTest finds this overload by its name and uses it in failure messages; without it the
// parameter would be printed as raw bytes.
void PrintTo(const UpgradeCase& c, std::ostream* os) {
  *os << c.name;
}

// Adds rows and their check to the file fixture. Each instance gets its own directory and file, so
// one case cannot affect another.
class MigrateUpgradeTest : public MigrateFile, public ::testing::WithParamInterface<UpgradeCase> {
 protected:
  // Rows in the tables the cases change, using only columns every case keeps.
  void Seed() {
    // The IDs 7 and 9 leave gaps on purpose of the check: a copy that numbered the rows afresh
    // would give other values and break the references from the apps.
    Exec(
        "INSERT INTO client_sources (id, user_id, name, url, created_at, updated_at) VALUES "
        "(7, 'alice', 'Main', 'https://a.example', 't1', 't1'), "
        "(9, 'bob', 'Main', 'https://b.example', 't2', 't2')");
    // Goes in after the sources, because foreign keys are on and source_id has to find rows 7 and
    // 9.
    Exec(
        "INSERT INTO client_source_apps (id, source_id, package_id, name, slug, created_at, "
        "updated_at) VALUES (3, 7, 'pkg.one', 'One', 'one', 't', 't'), "
        "(4, 9, 'pkg.two', 'Two', 'two', 't', 't')");
    Exec(
        "INSERT INTO client_settings (user_id, key, value, created_at, updated_at) VALUES "
        "('alice', 'client_title', 'Home', 't', 't'), ('bob', 'client_title', 'Lab', 't', 't')");
  }
  // Compares IDs and references along with the values, so a rebuild that kept the data but lost a
  // key fails too.
  void ExpectRowsKept() {
    EXPECT_EQ(Texts("SELECT id || ' ' || user_id || ' ' || url FROM client_sources ORDER BY id"),
              (std::vector<std::string>{"7 alice https://a.example", "9 bob https://b.example"}));
    EXPECT_EQ(Texts("SELECT id || ' ' || source_id || ' ' || package_id FROM client_source_apps "
                    "ORDER BY id"),
              (std::vector<std::string>{"3 7 pkg.one", "4 9 pkg.two"}));
    EXPECT_EQ(Texts("SELECT user_id || '=' || value FROM client_settings ORDER BY user_id"),
              (std::vector<std::string>{"alice=Home", "bob=Lab"}));
  }
};

TEST_P(MigrateUpgradeTest, BringsTheFileUpToDate) {
  const UpgradeCase& c = GetParam();
  MustMigrate();
  // Comes before Seed because many cases drop and recreate a table, which would take the rows with
  // it.
  c.tamper(*this);
  Seed();
  // Taken after the damage and the rows, so it describes exactly what the upgrade finds.
  std::vector<std::string> catalogue = Catalogue();

  Trace(true);
  MustMigrate();
  Trace(false);

  // Dropping the old table under its own name is the sign of a rebuild; additions in place do not
  // need it.
  bool rebuilt = Ran("DROP TABLE `" + c.table + "`");
  switch (c.expect) {
    case Expect::Nothing:
      EXPECT_EQ(Writes(), std::vector<std::string>{});
      EXPECT_EQ(Catalogue(), catalogue);
      break;
    case Expect::Alter:
      EXPECT_FALSE(rebuilt);
      // Nothing is dropped but the retired indexes that the case names.
      for (const std::string& w : Writes()) {
        // Statements other than drops are judged further down by the table they name.
        if (!base::StartsWith(w, "DROP ")) continue;
        EXPECT_TRUE(std::any_of(c.statements.begin(), c.statements.end(),
                                [&](const std::string& part) {
                                  return base::StartsWith(part, "DROP INDEX") &&
                                         base::Contains(w, part);
                                }))
            << w;
      }
      break;
    case Expect::Rebuild:
      // A rebuild creates the table under a "new_" name, copies the rows, drops the old one and
      // renames the new one into its place. The checks look for the steps in the log, not for
      // their order.
      EXPECT_TRUE(rebuilt);
      EXPECT_TRUE(Ran("CREATE TABLE `new_" + c.table + "`"));
      EXPECT_TRUE(Ran("ALTER TABLE `new_" + c.table + "` RENAME TO `" + c.table + "`"));
      break;
  }
  // Only the table of the case is touched (a retired index is dropped by its name alone, and
  // only where the case names it, above).
  for (const std::string& s : Writes()) {
    // The names are searched with their backticks, so a longer name that merely contains the
    // table's name does not pass. Index creation is not part of this check.
    if (base::StartsWith(s, "CREATE TABLE") || base::StartsWith(s, "ALTER") ||
        base::StartsWith(s, "DROP TABLE") || base::StartsWith(s, "INSERT")) {
      EXPECT_TRUE(base::Contains(s, "`" + c.table + "`") ||
                  base::Contains(s, "`new_" + c.table + "`"))
          << s;
    }
  }
  for (const std::string& part : c.statements) EXPECT_TRUE(Ran(part)) << part;
  ExpectRowsKept();
  if (c.check) c.check(*this);
  EXPECT_TRUE(ForeignKeysOn());
  EXPECT_EQ(Int("SELECT count(*) FROM pragma_foreign_key_check"), 0);
  // Asks the planner directly and names the differences if some are left.
  EXPECT_EQ(Outdated(), std::vector<std::string>{});

  // And the next start finds nothing to do.
  Trace(true);
  // An upgrade whose result did not match its own comparison would repeat at each start; this run
  // would then log writes.
  MustMigrate();
  Trace(false);
  EXPECT_EQ(Writes(), std::vector<std::string>{});
}

// The declared table minus one column, as a file made before that column existed would have it.
schema::Table Without(const std::string& table, const std::string& column) {
  schema::Table t = MigrateFile::Declared(table);
  MigrateFile::DropColumn(t, column);
  return t;
}

schema::Table WithExtraColumn(schema::Table t) {
  t.columns.push_back(schema::Col("legacy_note", schema::Kind::Text));
  // Seed does not fill this column and it has no default, so it has to accept NULL.
  t.columns.back().nullable = true;
  return t;
}

schema::Index* IndexNamed(schema::Table& t, const std::string& name) {
  for (schema::Index& ix : t.indexes) {
    if (ix.name == name) return &ix;
  }
  ADD_FAILURE() << name;
  // Returns some index after recording the failure, so that callers can dereference the result.
  // The table needs at least one index for this.
  return &t.indexes.front();
}

std::vector<UpgradeCase> Cases() {
  return {
      {"MissingColumnIsAddedInPlaceAndExtrasSurvive",
       "client_sources",
       Expect::Alter,
       [](MigrateFile& f) {
         // Leaves the file with one declared column too few and one undeclared column too many, so
         // the case covers both at once.
         f.ReplaceTable(WithExtraColumn(Without("client_sources", "last_installable_count")));
         f.Exec("CREATE INDEX legacy_sources_name ON client_sources (name)");
         f.Exec("CREATE TABLE legacy_notes (note text)");
         f.Exec("INSERT INTO legacy_notes VALUES ('kept')");
       },
       {"ALTER TABLE `client_sources` ADD COLUMN `last_installable_count` integer NOT NULL "
        "DEFAULT 0"},
       [](MigrateFile& f) {
         EXPECT_EQ(f.Texts("SELECT quote(last_installable_count) FROM client_sources"),
                   (std::vector<std::string>{"0", "0"}));
         // ADD COLUMN appends, so the new column comes last and not at its declared place. The
         // comparison has to accept that order, or the table would be outdated for good.
         EXPECT_EQ(f.ColumnNames("client_sources").back(), "last_installable_count");
         // Of the 27 declared columns 26 were left, at positions 0 to 25. The extra one therefore
         // sits at 26 and the added one at 27.
         EXPECT_EQ(f.ColumnNames("client_sources").at(26), "legacy_note");
         // An undeclared index survives because the table is altered and not rebuilt.
         EXPECT_NE(f.StoredSQL("legacy_sources_name"), "<no row>");
         EXPECT_EQ(f.Text("SELECT note FROM legacy_notes"), "kept");
       }},
      {"ExtraColumnIndexAndTableAreNoDifference",
       "client_sources",
       Expect::Nothing,
       [](MigrateFile& f) {
         f.ReplaceTable(WithExtraColumn(MigrateFile::Declared("client_sources")));
         f.Exec("CREATE INDEX legacy_sources_name ON client_sources (name)");
         f.Exec("CREATE TABLE legacy_notes (note text)");
       },
       {}},
      {"IndexWithOtherColumnsRebuildsTheTable",
       "client_sources",
       Expect::Rebuild,
       [](MigrateFile& f) {
         schema::Table t = WithExtraColumn(MigrateFile::Declared("client_sources"));
         // Keeps the declared name and changes the columns. Indexes are matched by name, so this
         // counts as a different index and not as a missing one.
         IndexNamed(t, "clientsource_user_id_updated_at")->columns = {"user_id"};
         f.ReplaceTable(t);
       },
       {"INSERT INTO `new_client_sources` (`id`, `user_id`, `name`, `url`, `password`"},
       [](MigrateFile& f) {
         // Confirms that the index was created again with both declared columns.
         EXPECT_EQ(f.IndexColumns("clientsource_user_id_updated_at"),
                   (std::vector<std::string>{"user_id", "updated_at"}));
         // Columns the declaration lacks do not survive a rebuild.
         EXPECT_EQ(f.ColumnNames("client_sources").size(), 27u);
         // The cached apps still reference their sources.
         EXPECT_EQ(f.Int("SELECT count(*) FROM client_source_apps JOIN client_sources ON "
                         "client_sources.id = client_source_apps.source_id"),
                   2);
       }},
      {"IndexWithOtherUniquenessRebuildsTheTable",
       "client_settings",
       Expect::Rebuild,
       [](MigrateFile& f) {
         schema::Table t = MigrateFile::Declared("client_settings");
         // The rows in Seed have different users, so they satisfy the unique index when the
         // rebuild puts it back.
         IndexNamed(t, "clientsetting_user_id_key")->unique = false;
         f.ReplaceTable(t);
       },
       {"CREATE UNIQUE INDEX `clientsetting_user_id_key`"},
       [](MigrateFile& f) {
         EXPECT_EQ(f.Int("SELECT \"unique\" FROM pragma_index_list('client_settings') WHERE "
                         "name = 'clientsetting_user_id_key'"),
                   1);
       }},
      {"MissingIndexIsAdded",
       "client_source_apps",
       Expect::Alter,
       [](MigrateFile& f) { f.Exec("DROP INDEX clientsourceapp_category"); },
       {"CREATE INDEX `clientsourceapp_category` ON `client_source_apps` (`category`)"}},
      {"RetiredIndexIsDroppedAndItsPartialSuccessorAdded",
       "client_source_apps",
       Expect::Alter,
       [](MigrateFile& f) {
         f.Exec("DROP INDEX clientsourceapp_local_icon_url");
         // Sets up the retired index under its old name and, through the drop above, leaves its
         // successor missing.
         f.Exec("CREATE INDEX clientsourceapp_icon_url ON client_source_apps (icon_url)");
       },
       {"DROP INDEX IF EXISTS `clientsourceapp_icon_url`",
        "CREATE INDEX `clientsourceapp_local_icon_url` ON `client_source_apps` (`icon_url`) "
        "WHERE substr(`icon_url`, 1, 22) = '/api/client/v1/assets/'"},
       [](MigrateFile& f) {
         EXPECT_EQ(f.StoredSQL("clientsourceapp_icon_url"), "<no row>");
         // SQLite reports 1 here for an index with a WHERE clause.
         EXPECT_EQ(f.Int("SELECT partial FROM pragma_index_list('client_source_apps') WHERE "
                         "name = 'clientsourceapp_local_icon_url'"),
                   1);
       }},
      {"WholeIndexUnderAPartialOnesNameRebuildsTheTable",
       "client_source_apps",
       Expect::Rebuild,
       [](MigrateFile& f) {
         f.Exec("DROP INDEX clientsourceapp_local_icon_url");
         // Same name and same column as declared but without the WHERE clause, so the condition
         // has to be part of the comparison.
         f.Exec("CREATE INDEX clientsourceapp_local_icon_url ON client_source_apps (icon_url)");
       },
       {},
       [](MigrateFile& f) {
         EXPECT_TRUE(base::Contains(f.StoredSQL("clientsourceapp_local_icon_url"), " WHERE "));
       }},
      {"ShortenedIndexIsAddedUnderItsShortName",
       "chat_participants",
       Expect::Alter,
       [](MigrateFile& f) {
         // The short name is the one stored in the file, so the upgrade has to look for the index
         // under it and create it under it again.
         f.Exec("DROP INDEX chatparticipant_conversation_id_b81318ed249c7c879eeb0cdc0c72c929");
       },
       {"CREATE INDEX `chatparticipant_conversation_id_b81318ed249c7c879eeb0cdc0c72c929`"}},
      {"ColumnTypeDifferenceRebuilds",
       "client_settings",
       Expect::Rebuild,
       [](MigrateFile& f) {
         // varchar(255) and text have the same affinity in SQLite and would store the same values;
         // the declared type alone makes the difference. The definition is written out by hand
         // because just one word of it differs.
         f.Exec(
             "PRAGMA foreign_keys = off; DROP TABLE client_settings;"
             "CREATE TABLE client_settings (id integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "user_id text NOT NULL, key text NOT NULL, value varchar(255) NOT NULL DEFAULT '',"
             " created_at datetime NOT NULL, updated_at datetime NOT NULL);"
             "CREATE UNIQUE INDEX clientsetting_user_id_key ON client_settings (user_id, key);"
             "PRAGMA foreign_keys = on");
       },
       {}},
      {"ColumnNowNotNullIsCopiedWithItsDefault",
       "client_sources",
       Expect::Rebuild,
       [](MigrateFile& f) {
         schema::Table t = MigrateFile::Declared("client_sources");
         for (schema::Column& c : t.columns) {
           if (c.name == "password") {
             // Lets Seed leave NULL in password. Copying that unchanged into the NOT NULL column
             // would fail, so the copy wraps it in IFNULL with the declared default.
             c.nullable = true;
             c.def = Default::None();
           }
         }
         f.ReplaceTable(t);
       },
       {"IFNULL(`password`, '')"},
       [](MigrateFile& f) {
         // quote() shows that both rows now hold the empty text and not NULL.
         EXPECT_EQ(f.Texts("SELECT quote(password) FROM client_sources"),
                   (std::vector<std::string>{"''", "''"}));
       }},
      {"PrimaryKeyWithoutAutoincrementRebuilds",
       "client_settings",
       Expect::Rebuild,
       [](MigrateFile& f) {
         // Differs from the declaration only in the missing AUTOINCREMENT. SQLite cannot add that
         // to an existing table, so it takes a rebuild.
         f.Exec(
             "PRAGMA foreign_keys = off; DROP TABLE client_settings;"
             "CREATE TABLE client_settings (id integer NOT NULL PRIMARY KEY, "
             "user_id text NOT NULL, key text NOT NULL, value text NOT NULL DEFAULT '',"
             " created_at datetime NOT NULL, updated_at datetime NOT NULL);"
             "CREATE UNIQUE INDEX clientsetting_user_id_key ON client_settings (user_id, key);"
             "PRAGMA foreign_keys = on");
       },
       {}},
      {"OtherSpellingOfTheSameDefinitionIsNoDifference",
       "client_settings",
       Expect::Nothing,
       [](MigrateFile& f) {
         // Changes the case of names and types, puts brackets round one default and writes another
         // as 1. Names in SQLite ignore case, and the defaults come out equal once normalised:
         // ('') gives the same form as '', and true becomes 1.
         f.Exec(
             "PRAGMA foreign_keys = off; DROP TABLE client_settings;"
             "CREATE TABLE client_settings (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "User_ID TEXT NOT NULL, \"key\" Text NOT NULL, value TEXT NOT NULL DEFAULT (''),"
             " created_at DATETIME NOT NULL, updated_at DateTime NOT NULL);"
             "CREATE UNIQUE INDEX clientsetting_user_id_key ON client_settings (USER_ID, key);"
             "DROP TABLE client_app_update_policies;"
             "CREATE TABLE client_app_update_policies (id integer NOT NULL PRIMARY KEY "
             "AUTOINCREMENT, user_id text NOT NULL, package_id text NOT NULL, "
             "auto_update_enabled bool NOT NULL DEFAULT 1, created_at datetime NOT NULL, "
             "updated_at datetime NOT NULL);"
             "CREATE UNIQUE INDEX clientappupdatepolicy_user_id_package_id ON "
             "client_app_update_policies (user_id, package_id);"
             "PRAGMA foreign_keys = on");
       },
       {}},
      {"MissingForeignKeyRebuilds",
       "client_source_apps",
       Expect::Rebuild,
       [](MigrateFile& f) {
         schema::Table t = MigrateFile::Declared("client_source_apps");
         // SQLite has no ALTER TABLE that adds a constraint to an existing table, so a missing
         // foreign key can only be restored by a rebuild.
         t.foreign_keys.clear();
         f.ReplaceTable(t);
       },
       {"CONSTRAINT `client_source_apps_client_sources_apps` FOREIGN KEY"},
       [](MigrateFile& f) {
         EXPECT_EQ(f.Text("SELECT \"table\" || '.' || \"to\" || ' ' || on_delete FROM "
                          "pragma_foreign_key_list('client_source_apps')"),
                   "client_sources.id NO ACTION");
       }},
      {"ReferencedTableRebuildKeepsTheReference",
       "client_sources",
       Expect::Rebuild,
       [](MigrateFile& f) {
         schema::Table t = MigrateFile::Declared("client_sources");
         for (schema::Column& c : t.columns) {
           // The declared default is 0. Seed does not name this column, so both rows get 5 from
           // the damaged table.
           if (c.name == "last_app_count") c.def = Default::Int(5);
         }
         f.ReplaceTable(t);
       },
       {},
       [](MigrateFile& f) {
         // The rebuild drops and renames the table that the apps refer to; their reference has to
         // go on naming client_sources and not the temporary table.
         EXPECT_EQ(f.Text("SELECT \"table\" FROM pragma_foreign_key_list('client_source_apps')"),
                   "client_sources");
         EXPECT_EQ(f.Texts("SELECT last_app_count FROM client_sources"),
                   (std::vector<std::string>{"5", "5"}));  // the old rows keep their values
       }},
      {"MissingTableIsCreated",
       "client_sync_settings",
       Expect::Alter,
       [](MigrateFile& f) { f.Exec("DROP TABLE client_sync_settings"); },
       {"CREATE TABLE `client_sync_settings`", "CREATE UNIQUE INDEX `clientsyncsetting_user_id`"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, MigrateUpgradeTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<UpgradeCase>& info) {
                           // Becomes part of the test's name, so a case name may hold only
                           // letters, digits and underscores and must be unique.
                           return info.param.name;
                         });

using MigrateFailureTest = MigrateFile;

TEST_F(MigrateFailureTest, FailingStatementRollsEverythingBack) {
  MustMigrate();
  // created_at is declared NOT NULL without a default, so SQLite cannot add it to a table that
  // holds rows.
  ReplaceTable(Without("client_settings", "created_at"));
  Exec("INSERT INTO client_settings (user_id, key, updated_at) VALUES ('u', 'k', 't')");
  // This table and the index below give the upgrade other work in the same run, so that a step
  // done before the failure would have to be undone as well.
  Exec("DROP TABLE client_sync_settings");
  Exec("DROP INDEX clientsourceapp_category");
  std::vector<std::string> catalogue = Catalogue();

  auto st = Migrate();
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::StartsWith(
      st.error().message(), "sql/schema: add column \"created_at\" to table \"client_settings\": "))
      << st.error().message();
  EXPECT_TRUE(base::Contains(st.error().message(), "NOT NULL")) << st.error().message();
  // The dropped table and index are still missing and client_settings still lacks its column: the
  // file is exactly as it was before the call.
  EXPECT_EQ(Catalogue(), catalogue);
  EXPECT_EQ(Text("SELECT user_id || key FROM client_settings"), "uk");
  // A transaction left open would hold back later work on this connection, so the rollback has to
  // be complete by the time the error is returned.
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_TRUE(ForeignKeysOn());
}

TEST_F(MigrateFailureTest, NewForeignKeyViolationRollsBack) {
  MustMigrate();
  schema::Table apps = Declared("client_source_apps");
  // Without the foreign key the file accepts an app whose source does not exist, and the upgrade
  // has to rebuild the table to add the key.
  apps.foreign_keys.clear();
  ReplaceTable(apps);
  Exec(
      "INSERT INTO client_sources (id, user_id, name, url, created_at, updated_at) "
      "VALUES (1, 'u', 'n', 'https://s', 't', 't')");
  // App 5 points at source 1, which exists. App 6 points at 42, which does not, so only rowid 6
  // appears in the expected message.
  Exec(
      "INSERT INTO client_source_apps (id, source_id, package_id, name, slug, created_at, "
      "updated_at) VALUES (5, 1, 'a', 'A', 'a', 't', 't'), (6, 42, 'b', 'B', 'b', 't', 't')");
  std::vector<std::string> catalogue = Catalogue();

  auto st = Migrate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "sql/sqlite: foreign key mismatch: "
            "[{table:client_source_apps rowid:6 parent:client_sources fkid:0}]");
  EXPECT_EQ(Catalogue(), catalogue);
  // Both apps are still there, the orphan included: the failed upgrade does not delete rows to
  // make the key fit.
  EXPECT_EQ(Int("SELECT count(*) FROM client_source_apps"), 2);
  EXPECT_TRUE(ForeignKeysOn());
}

TEST_F(MigrateFailureTest, ViolationsTheFileAlreadyHadDoNotStopTheUpgrade) {
  MustMigrate();
  schema::Table t = Declared("client_source_apps");
  // The second column makes the index differ from the declaration and so forces the rebuild; the
  // foreign key itself stays as declared.
  IndexNamed(t, "clientsourceapp_category")->columns = {"category", "slug"};
  ReplaceTable(t);  // rebuilt by the upgrade, orphan row and all
  // Needed for the insert below, since the table keeps its foreign key and source 42 does not
  // exist.
  Exec("PRAGMA foreign_keys = off");
  Exec(
      "INSERT INTO client_source_apps (id, source_id, package_id, name, slug, created_at, "
      "updated_at) VALUES (6, 42, 'b', 'B', 'b', 't', 't')");
  Exec("PRAGMA foreign_keys = on");

  // The same violation, rowid 6 in client_source_apps, exists before and after the rebuild because
  // the copy keeps the ID. Nothing new is left once the earlier one is taken away, so the upgrade
  // commits.
  MustMigrate();
  EXPECT_EQ(IndexColumns("clientsourceapp_category"), std::vector<std::string>{"category"});
  // The orphan is still reported afterwards: the upgrade tolerates it and does not repair it.
  EXPECT_EQ(Int("SELECT count(*) FROM pragma_foreign_key_check"), 1);
}

}  // namespace
}  // namespace ent::migrate::testing
