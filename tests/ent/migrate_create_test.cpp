// Creating the tables on a new file, and starting again on an up-to-date one.
#include <gtest/gtest.h>

#include "base/try.hpp"
#include "ent/client.hpp"
#include "ent/migrate/migrate.hpp"
#include "migrate_fixture.hpp"

namespace ent::migrate::testing {
namespace {

// Pins what schema creation writes to an empty file and checks that a second run on a current file
// writes nothing. The constants are compared character for character with the CREATE text that
// SQLite keeps in sqlite_master, so spacing, quoting and column order all count. The tests share
// one pattern: switch the trace on, migrate, switch it off, then judge the logged statements and
// the schema read back through the raw connection. The later tests go through a client and its
// pool, and cover the two states in which the upgrade refuses to write.
const char* const kClientSourcesSQL =
    "CREATE TABLE `client_sources` (`id` integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "`user_id` text NOT NULL, `name` text NOT NULL, `url` text NOT NULL, "
    "`password` text NOT NULL DEFAULT '', `default_download_mirror_id` text NOT NULL DEFAULT '', "
    "`default_raw_mirror_id` text NOT NULL DEFAULT '', `group_codes_json` text NOT NULL DEFAULT "
    "'', "
    "`group_names_json` text NOT NULL DEFAULT '', "
    "`last_invalid_group_codes_json` text NOT NULL DEFAULT '', "
    "`mirrors_json` text NOT NULL DEFAULT '', `categories_json` text NOT NULL DEFAULT '', "
    "`announcements_json` text NOT NULL DEFAULT '', `ads_json` text NOT NULL DEFAULT '', "
    "`min_client_version` text NOT NULL DEFAULT '', "
    "`min_client_version_message` text NOT NULL DEFAULT '', "
    "`chat_available` bool NOT NULL DEFAULT false, `chat_enabled` bool NOT NULL DEFAULT true, "
    "`ads_preference` text NOT NULL DEFAULT 'unset', `last_etag` text NOT NULL DEFAULT '', "
    "`last_sync` datetime NULL, `last_error` text NULL, `last_error_code` text NULL, "
    "`last_app_count` integer NOT NULL DEFAULT 0, "
    "`last_installable_count` integer NOT NULL DEFAULT 0, `created_at` datetime NOT NULL, "
    "`updated_at` datetime NOT NULL)";

// The foreign key column stands last, after the timestamps, followed by its named constraint. This
// is the single foreign key that the total further down expects.
const char* const kClientSourceAppsSQL =
    "CREATE TABLE `client_source_apps` (`id` integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "`external_id` text NOT NULL DEFAULT '', `package_id` text NOT NULL, `name` text NOT NULL, "
    "`name_i18n_json` text NOT NULL DEFAULT '{}', `slug` text NOT NULL, "
    "`summary` text NOT NULL DEFAULT '', `summary_i18n_json` text NOT NULL DEFAULT '{}', "
    "`description_i18n_json` text NOT NULL DEFAULT '{}', `author` text NOT NULL DEFAULT '', "
    "`homepage` text NOT NULL DEFAULT '', `license` text NOT NULL DEFAULT '', "
    "`min_os_version` text NOT NULL DEFAULT '', `category_id` integer NULL, "
    "`category` text NOT NULL DEFAULT '', `category_i18n_json` text NOT NULL DEFAULT '{}', "
    "`icon_url` text NOT NULL DEFAULT '', `icon_origin_url` text NOT NULL DEFAULT '', "
    "`install_protected` bool NOT NULL DEFAULT false, "
    "`comments_enabled` bool NOT NULL DEFAULT true, `outdated_marks` integer NOT NULL DEFAULT 0, "
    "`screenshots_json` text NOT NULL DEFAULT '', `latest_version_json` text NOT NULL DEFAULT '', "
    "`versions_json` text NOT NULL DEFAULT '', `created_at` datetime NOT NULL, "
    "`updated_at` datetime NOT NULL, `source_id` integer NOT NULL, "
    "CONSTRAINT `client_source_apps_client_sources_apps` FOREIGN KEY (`source_id`) "
    "REFERENCES `client_sources` (`id`) ON DELETE NO ACTION)";

// `user_id` is a plain integer without a REFERENCES clause, in keeping with that total.
const char* const kAPITokensSQL =
    "CREATE TABLE `api_tokens` (`id` integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "`user_id` integer NOT NULL, `name` text NOT NULL, `prefix` text NOT NULL, "
    "`token_hash` text NOT NULL, `last_used_at` datetime NULL, `created_at` datetime NOT NULL)";

using MigrateCreateTest = MigrateFile;

// The log shows the order and the transaction, which the finished file cannot; the stored schema
// shows the exact definitions.
TEST_F(MigrateCreateTest, NewFileGetsEveryTableInOneTransaction) {
  Trace(true);
  MustMigrate();
  Trace(false);

  std::vector<std::string> created;
  for (const std::string& s : statements_) {
    // The prefix is 14 characters long, so the name starts at index 14 and runs to the next
    // backtick. For "CREATE TABLE `apps` (" that backtick is at 18, which gives a length of 4 and
    // the name "apps".
    if (base::StartsWith(s, "CREATE TABLE `"))
      created.push_back(s.substr(14, s.find('`', 14) - 14));
  }
  std::vector<std::string> order;
  for (const schema::Table* t : schema::Tables()) order.push_back(t->name);
  // Vectors compare element by element, so a table created twice, left out or created out of turn
  // fails here.
  EXPECT_EQ(created, order);
  // One BEGIN IMMEDIATE and one COMMIT in the whole log mean that no table got a transaction of
  // its own. IMMEDIATE takes the write lock at the start instead of at the first write.
  EXPECT_EQ(std::count(statements_.begin(), statements_.end(), "BEGIN IMMEDIATE"), 1);
  EXPECT_EQ(std::count(statements_.begin(), statements_.end(), "COMMIT"), 1);
  EXPECT_TRUE(ForeignKeysOn());

  EXPECT_EQ(StoredSQL("client_sources"), kClientSourcesSQL);
  EXPECT_EQ(StoredSQL("client_source_apps"), kClientSourceAppsSQL);
  EXPECT_EQ(StoredSQL("api_tokens"), kAPITokensSQL);
  EXPECT_EQ(StoredSQL("api_tokens_token_hash_key"),
            "CREATE UNIQUE INDEX `api_tokens_token_hash_key` ON `api_tokens` (`token_hash`)");
  // The explicit ORDER BY makes the result independent of the order in which SQLite lists the
  // indexes.
  EXPECT_EQ(Texts("SELECT name FROM pragma_index_list('api_tokens') ORDER BY name"),
            (std::vector<std::string>{"api_tokens_token_hash_key", "apitoken_prefix",
                                      "apitoken_user_id"}));
  EXPECT_EQ(
      StoredSQL("clientsource_user_id_url"),
      "CREATE UNIQUE INDEX `clientsource_user_id_url` ON `client_sources` (`user_id`, `url`)");
  EXPECT_EQ(StoredSQL("chatparticipant_conversation_id_b81318ed249c7c879eeb0cdc0c72c929"),
            "CREATE INDEX `chatparticipant_conversation_id_b81318ed249c7c879eeb0cdc0c72c929` ON "
            "`chat_participants` (`conversation_id`, `actor_type`, `user_id`, `client_user_id`)");

  // The unique-column indexes, and every declared index, exist.
  EXPECT_EQ(
      Texts("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '%\\_key' "
            "ESCAPE '\\' ORDER BY name"),
      (std::vector<std::string>{"api_tokens_token_hash_key", "apps_package_id_key", "apps_slug_key",
                                "categories_slug_key",
                                "clientsetting_user_id_key",  // declared, on (user_id, key)
                                "collaborator_invites_token_key", "collections_slug_key",
                                "mcp_tokens_token_hash_key", "registration_invites_code_hash_key",
                                "registration_invites_code_key", "site_settings_key_key",
                                "storage_configs_key_key", "tags_slug_key", "users_username_key"}));
  size_t declared = 0;
  for (const schema::Table* t : schema::Tables()) declared += schema::AllIndexes(*t).size();
  // The totals can only match if SQLite made no automatic indexes. A UNIQUE constraint inside a
  // CREATE TABLE would add a sqlite_autoindex entry; separate CREATE UNIQUE INDEX statements and
  // an integer primary key do not.
  EXPECT_EQ(Int("SELECT count(*) FROM sqlite_master WHERE type = 'index'"),
            static_cast<int64_t>(declared));
  // SQLite adds sqlite_sequence by itself as soon as a table uses AUTOINCREMENT, so it is left out
  // of the count.
  EXPECT_EQ(Int("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> "
                "'sqlite_sequence'"),
            43);

  // `id` is the auto-increment integer primary key of every table; one foreign key in all.
  int64_t foreign_keys = 0;
  for (const schema::Table* t : schema::Tables()) {
    SCOPED_TRACE(t->name);
    // The expected text reads as type integer, NOT NULL set, first column of the primary key. If
    // `id` were not the first column, the filter on cid would match nothing and Text would return
    // "<no row>". "notnull" is quoted because it is also an SQL keyword.
    EXPECT_EQ(
        Text("SELECT lower(type) || ' ' || \"notnull\" || ' ' || pk FROM pragma_table_info('" +
             t->name + "') WHERE cid = 0 AND name = 'id'"),
        "integer 1 1");
    EXPECT_TRUE(base::StartsWith(
        StoredSQL(t->name),
        "CREATE TABLE `" + t->name + "` (`id` integer NOT NULL PRIMARY KEY AUTOINCREMENT, "));
    foreign_keys += Int("SELECT count(*) FROM pragma_foreign_key_list('" + t->name + "')");
  }
  EXPECT_EQ(foreign_keys, 1);
  EXPECT_TRUE(Outdated().empty());
}

// The insert names just the required columns that have no default, so the row shows what SQLite
// fills in for the others.
TEST_F(MigrateCreateTest, TableDefaultsStoreBooleansAsIntegersAndTheEmptyText) {
  MustMigrate();
  Exec(
      "INSERT INTO client_sources (user_id, name, url, created_at, updated_at) "
      "VALUES ('u', 'n', 'https://s', 'now', 'now')");
  // typeof shows the storage class: the defaults false and true end up as the integers 0 and 1,
  // not as text.
  EXPECT_EQ(Text("SELECT chat_available || '/' || typeof(chat_available) || ' ' || chat_enabled || "
                 "'/' || typeof(chat_enabled) FROM client_sources"),
            "0/integer 1/integer");
  // quote() turns each value into an SQL literal, which tells '' from NULL. It also keeps the
  // concatenation alive, since joining a bare NULL with || would make the whole result NULL.
  EXPECT_EQ(Text("SELECT quote(password) || ' ' || quote(ads_preference) || ' ' || "
                 "quote(last_installable_count) || ' ' || quote(last_sync) FROM client_sources"),
            "'' 'unset' 0 NULL");
  // dflt_value holds the source text of the default, so the expected string is two quote
  // characters and not an empty string.
  EXPECT_EQ(Text("SELECT dflt_value FROM pragma_table_info('client_sources') "
                 "WHERE name = 'password'"),
            "''");
}

TEST_F(MigrateCreateTest, SecondStartWritesNothing) {
  MustMigrate();
  Exec(
      "INSERT INTO client_sources (user_id, name, url, created_at, updated_at) "
      "VALUES ('u', 'n', 'https://s', 'now', 'now')");
  // Moves the log's content into the main file and cuts the log to zero bytes, so a later write
  // would show up in the file sizes or times compared below.
  Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  std::vector<std::string> catalogue = Catalogue();
  // SQLite raises this counter with each schema change, so dropping an index and creating it again
  // would be noticed even though the catalogue text ends up the same.
  int64_t version = SchemaVersion();
  // Counts the rows inserted, updated or deleted since the connection was opened. A table copied
  // and renamed back would raise it while leaving the same rows behind.
  int64_t changes = sqlite3_total_changes64(conn_->raw());
  FileState files = Files();

  Trace(true);
  MustMigrate();
  Trace(false);

  EXPECT_FALSE(statements_.empty());  // the schema was read
  // BEGIN and COMMIT count as writes too, so an empty list also means that no transaction was
  // opened.
  EXPECT_EQ(Writes(), std::vector<std::string>{});
  EXPECT_EQ(SchemaVersion(), version);
  EXPECT_EQ(sqlite3_total_changes64(conn_->raw()), changes);
  EXPECT_EQ(Catalogue(), catalogue);
  EXPECT_TRUE(Files() == files);
  EXPECT_TRUE(ForeignKeysOn());
}

// The connection from SetUp stays open on the same file, and Outdated reads through it, so the
// pool's work is judged from outside the pool.
TEST_F(MigrateCreateTest, StartsThroughTheClientOnOnePooledConnection) {
  sqlite::PoolOptions opts;
  opts.uri = "file:" + path_ + "?cache=shared";
  opts.max_open = 3;
  opts.max_idle = 3;
  opts.pragmas = {"busy_timeout(10000)", "foreign_keys(1)", "journal_mode(WAL)"};
  auto pool = sqlite::Pool::Create(opts);
  Client client = Client::New(pool);
  // Run leases some connection of the pool. A failed step, a missing row and a value other than 1
  // all count as foreign keys being off.
  auto fk_on = [&]() -> base::Status {
    return client.driver()->Run(ctx_, [](sqlite::Connection& c) -> base::Status {
      auto s = TRY(c.Prepare("PRAGMA foreign_keys"));
      auto row = s.Step();
      if (!row || !*row || s.ColumnInt(0) != 1) {
        return base::Fail(base::ErrorKind::Unknown, "foreign keys off");
      }
      return base::Ok();
    });
  };

  // Another connection of the pool is busy meanwhile; the step leases one of its own.
  auto held = pool->Acquire(ctx_);
  ASSERT_TRUE(held);
  auto st = CreateAll(ctx_, client);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(Outdated().empty());
  EXPECT_TRUE(fk_on());

  // Rows written through the entity layer (its statements cached on the pooled connections)
  // survive a rebuild of their table, and the layer goes on working.
  auto src =
      client.ClientSource().Create().SetUserID("u").SetName("n").SetURL("https://s").Save(ctx_);
  ASSERT_TRUE(src) << src.error().message();
  // The declared index covers user_id and updated_at. Recreating it under the same name on
  // updated_at alone is a difference that makes the next CreateAll rebuild the table.
  ASSERT_TRUE(client.driver()->Run(ctx_, [](sqlite::Connection& c) {
    return c.ExecScript(
        "DROP INDEX clientsource_user_id_updated_at; "
        "CREATE INDEX clientsource_user_id_updated_at ON client_sources (updated_at)");
  }));
  st = CreateAll(ctx_, client);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(Outdated().empty());
  EXPECT_TRUE(fk_on());
  auto all = client.ClientSource().Query().All(ctx_);
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 1u);
  // The same ID shows that the rebuild copied the key and did not let SQLite number the row again.
  EXPECT_EQ(all->front().ID, src->ID);
  EXPECT_EQ(all->front().URL, "https://s");

  // The held connection is given up before the client closes.
  held = sqlite::Lease();
  ASSERT_TRUE(client.Close());
  // With the client closed, the call has to come back as an error that carries the migration's own
  // prefix.
  auto closed = CreateAll(ctx_, client);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(base::StartsWith(closed.error().message(), "ent/migrate: "))
      << closed.error().message();
}

TEST_F(MigrateCreateTest, ForeignKeysOffRefusesBeforeWriting) {
  conn_ = Open(false);
  Trace(true);
  auto st = Migrate();
  Trace(false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "sqlite: foreign_keys pragma is off: missing \"_fk=1\" in the connection string");
  EXPECT_EQ(Writes(), std::vector<std::string>{});
  // An empty catalogue confirms from the file what the statement log says: the check came before
  // the first CREATE.
  EXPECT_EQ(Int("SELECT count(*) FROM sqlite_master"), 0);
}

// The refusal depends on whether there is work to do, so the same open transaction is tried first
// with a current schema and then with an index missing.
TEST_F(MigrateCreateTest, OpenTransactionIsRefusedOnlyWhenSomethingChanges) {
  MustMigrate();
  Exec("BEGIN");
  EXPECT_TRUE(Migrate());  // up to date: only read
  // The drop belongs to the open transaction, so the planner on this connection sees the index as
  // missing, while the ROLLBACK below can still bring it back.
  Exec("DROP INDEX clientsourceapp_category");
  auto st = Migrate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "sql/schema: cannot change the schema inside an open transaction");
  // Exec would fail if no transaction were open, so this also shows that the refused call left the
  // caller's transaction alone. The index is back afterwards and nothing is outdated.
  Exec("ROLLBACK");
  EXPECT_TRUE(Outdated().empty());
}

}  // namespace
}  // namespace ent::migrate::testing
