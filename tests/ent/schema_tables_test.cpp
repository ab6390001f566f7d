// The declared tables as a whole: creation order, derived names, and the facts that hold across
// tables (unique columns, sensitive and immutable marks, enum columns, time columns).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ent/schema/ddl.hpp"
#include "ent/schema/naming.hpp"
#include "ent/schema/server_tables.hpp"
#include "ent/schema/table.hpp"

namespace ent::schema {
namespace {

// Walks the declared tables and compares what it finds with literal lists, so a change to anything
// those lists cover has to be made here as well. Marked turns one bool member of Column, passed as
// a pointer to member, into a list of "table.column" names, in table order and then column order.
// The other checks gather names in the same way and compare whole vectors, so a moved table or
// column can fail a test just as a missing one does. Results are kept in locals, so the tests can
// run in any order.
std::vector<std::string> Marked(bool Column::*mark) {
  std::vector<std::string> out;
  for (const Table* t : Tables()) {
    for (const Column& c : t->columns) {
      if (c.*mark) out.push_back(t->name + "." + c.name);
    }
  }
  return out;
}

// The names are checked in two ways. The loop ties the stored name, label and module to the naming
// functions, and the literal lists tie the results to fixed strings, so a table and its naming
// function cannot drift together unnoticed for the names listed.
TEST(SchemaTablesTest, AllTablesInCreationOrderWithDerivedNames) {
  // The order is not plain alphabetical: api_tokens comes before ads, and mcp_tokens after
  // qvb_inspection_jobs. Sorting this list would break the comparison.
  const std::vector<std::string> order = {"api_tokens",
                                          "ads",
                                          "announcements",
                                          "apps",
                                          "app_downloads",
                                          "app_screenshots",
                                          "app_tags",
                                          "app_versions",
                                          "app_visibilities",
                                          "app_votes",
                                          "assets",
                                          "asset_links",
                                          "categories",
                                          "chat_conversations",
                                          "chat_messages",
                                          "chat_participants",
                                          "client_app_update_policies",
                                          "client_assets",
                                          "client_asset_links",
                                          "client_install_histories",
                                          "client_settings",
                                          "client_sources",
                                          "client_source_apps",
                                          "client_sync_settings",
                                          "collaborators",
                                          "collaborator_invites",
                                          "collaborator_requests",
                                          "collections",
                                          "collection_apps",
                                          "comments",
                                          "comment_notifications",
                                          "favorites",
                                          "group_members",
                                          "qvb_inspection_jobs",
                                          "mcp_tokens",
                                          "outdated_marks",
                                          "registration_invites",
                                          "review_requests",
                                          "site_settings",
                                          "storage_configs",
                                          "tags",
                                          "users",
                                          "user_groups"};
  std::vector<std::string> names;
  for (const Table* t : Tables()) {
    names.push_back(t->name);
    EXPECT_EQ(t->name, TableName(t->entity));
    EXPECT_EQ(t->label, Label(t->entity));
    EXPECT_EQ(t->module, ModuleName(t->entity));
    // Fatal on purpose: the next check calls front(), which is undefined on an empty vector.
    ASSERT_FALSE(t->columns.empty());
    // The id column has to be declared first in every table, with exactly this SQL.
    EXPECT_EQ(ColumnSQL(t->columns.front()), "`id` integer NOT NULL PRIMARY KEY AUTOINCREMENT");
    // Compares addresses, not contents: the lookup has to return the very object that Tables()
    // lists, not an equal copy.
    EXPECT_EQ(FindTable(t->name), t);
  }
  EXPECT_EQ(names, order);
  // The order list has 43 names. These two groups hold 19 + 16 = 35, and the difference of 8
  // matches the number of names that begin with client_.
  EXPECT_EQ(CatalogTables().size(), 19u);
  EXPECT_EQ(AccountTables().size(), 16u);
  // SQLite creates sqlite_sequence itself for AUTOINCREMENT columns, so it is not a declared
  // table. This also fixes the result for an unknown name as null.
  EXPECT_EQ(FindTable("sqlite_sequence"), nullptr);

  // Spot checks for the harder names, as entity to table name, label and module. A run of capitals
  // stays one word, so APIToken gives api_token and not a_p_i_token; the module drops the
  // underscore, giving apitoken; and a final y becomes ies in the plural, as in categories.
  const std::map<std::string, std::vector<std::string>> entities = {
      {"APIToken", {"api_tokens", "api_token", "apitoken"}},
      {"MCPToken", {"mcp_tokens", "mcp_token", "mcptoken"}},
      {"QVBInspectionJob", {"qvb_inspection_jobs", "qvb_inspection_job", "qvbinspectionjob"}},
      {"Category", {"categories", "category", "category"}},
      {"AppVisibility", {"app_visibilities", "app_visibility", "appvisibility"}},
      {"StorageConfig", {"storage_configs", "storage_config", "storageconfig"}},
  };
  for (const Table* t : Tables()) {
    auto it = entities.find(t->entity);
    if (it == entities.end()) continue;
    EXPECT_EQ((std::vector<std::string>{t->name, t->label, t->module}), it->second);
  }
}

// A column can appear under more than one mark: api_tokens.token_hash is both unique and
// sensitive. A new marked column must be added at its place in declaration order, not at the end
// of the list.
TEST(SchemaTablesTest, MarksAcrossTables) {
  EXPECT_EQ(Marked(&Column::unique),
            (std::vector<std::string>{
                "api_tokens.token_hash", "apps.package_id", "apps.slug", "categories.slug",
                "collaborator_invites.token", "collections.slug", "mcp_tokens.token_hash",
                "registration_invites.code", "registration_invites.code_hash", "site_settings.key",
                "storage_configs.key", "tags.slug", "users.username"}));
  EXPECT_EQ(Marked(&Column::sensitive),
            (std::vector<std::string>{
                "api_tokens.token_hash", "collaborator_invites.token", "mcp_tokens.token_hash",
                "registration_invites.code_hash", "storage_configs.access_key_id",
                "storage_configs.secret_access_key", "storage_configs.webdav_password",
                "users.password_hash", "users.totp_secret"}));
  EXPECT_EQ(Marked(&Column::immutable), std::vector<std::string>{"storage_configs.created_at"});

  // Only the one foreign key; only one name needs shortening.
  std::vector<std::string> fks, shortened;
  for (const Table* t : Tables()) {
    // The table name is put in front of the key name, so a failure shows which table declares an
    // unexpected key.
    for (const ForeignKey& fk : AllForeignKeys(*t)) fks.push_back(t->name + ":" + fk.name);
    for (const Index& ix : t->indexes) {
      // A name that ShortenName returns unchanged needs no shortening, so only altered names are
      // collected. The one expected below is 64 characters long: a readable part of 32, counting
      // its last underscore, and then 32 hex digits.
      if (ShortenName(ix.name) != ix.name) shortened.push_back(ShortenName(ix.name));
    }
  }
  EXPECT_EQ(fks,
            std::vector<std::string>{"client_source_apps:client_source_apps_client_sources_apps"});
  EXPECT_EQ(shortened, std::vector<std::string>{
                           "chatparticipant_conversation_id_b81318ed249c7c879eeb0cdc0c72c929"});
}

TEST(SchemaTablesTest, TimeColumns) {
  // Every table has created_at, filled in with the current time; all but these have updated_at,
  // also set by every update. No time column has a table default.
  const std::set<std::string> without_updated_at = {"api_tokens",
                                                    "app_downloads",
                                                    "app_screenshots",
                                                    "app_tags",
                                                    "app_visibilities",
                                                    "chat_messages",
                                                    "client_install_histories",
                                                    "collaborators",
                                                    "collection_apps",
                                                    "comment_notifications",
                                                    "favorites",
                                                    "group_members",
                                                    "mcp_tokens"};
  std::vector<std::string> other_now;
  for (const Table* t : Tables()) {
    // Adds the table name to any failure in this pass, since most checks below do not print it.
    SCOPED_TRACE(t->name);
    const Column* created = t->Find("created_at");
    // Stops the test here, because the following lines dereference the pointer.
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->def.type, Default::Type::Now);
    EXPECT_FALSE(created->update_now);
    const Column* updated = t->Find("updated_at");
    // Checks both directions at once. For api_tokens the column is absent and the name is listed,
    // so true equals true; app_votes is not listed, so it must have the column. A listed table
    // that gains updated_at fails too.
    EXPECT_EQ(updated == nullptr, without_updated_at.count(t->name) == 1);
    if (updated) {
      EXPECT_EQ(updated->def.type, Default::Type::Now);
      EXPECT_TRUE(updated->update_now);
    }
    for (const Column& c : t->columns) {
      if (c.kind == Kind::Time || c.kind == Kind::Bytes) {
        // The Now default must not reach the table SQL, so a row inserted by plain SQL gets no
        // time from the schema. Byte columns are held to the same rule.
        EXPECT_EQ(DefaultSQL(c), "") << c.name;
      }
      // Catches time columns under other names that are also filled with the current time, so that
      // adding one is a deliberate change to the list below.
      if (c.def.type == Default::Type::Now && c.name != "created_at" && c.name != "updated_at") {
        other_now.push_back(t->name + "." + c.name);
      }
    }
  }
  EXPECT_EQ(other_now, std::vector<std::string>{"user_groups.code_updated_at"});
}

TEST(SchemaTablesTest, EnumColumns) {
  // Expected shape of one enum column. Entries that leave out the last member are not nullable. An
  // empty def with nullable false, as for favorites.target_type, means that an insert has to give
  // a value.
  struct EnumColumn {
    std::vector<std::string> values;
    std::string def;  // "" for none
    bool nullable = false;
  };
  // Keys have the form "table.column". The values are compared as vectors, so their order counts
  // as well as their spelling.
  const std::map<std::string, EnumColumn> want = {
      {"announcements.level", {{"info", "warning", "success"}, "info"}},
      {"apps.status", {{"DRAFT", "PENDING", "APPROVED", "REJECTED", "UNLISTED"}, "PENDING"}},
      {"app_screenshots.device_type", {{"DESKTOP", "MOBILE"}, "DESKTOP"}},
      {"app_versions.status", {{"PENDING", "APPROVED", "REJECTED"}, "PENDING"}},
      {"app_versions.source_type", {{"LOCAL", "WEBDAV", "S3", "GITHUB"}, "LOCAL"}},
      {"collections.kind", {{"MANUAL", "RECENT_UPDATED", "MOST_DOWNLOADED"}, "MANUAL"}},
      {"favorites.target_type", {{"APP", "SUBMITTER"}, ""}},
      {"qvb_inspection_jobs.trigger", {{"API_TOKEN_FIRST_SUBMISSION", "MANUAL"}, ""}},
      {"qvb_inspection_jobs.state",
       {{"PENDING", "RUNNING", "SUCCEEDED", "FAILED", "TIMED_OUT", "CANCELLED"}, "PENDING"}},
      {"storage_configs.provider", {{"LOCAL", "S3", "CLOUDFLARE_R2", "WEBDAV"}, "LOCAL"}},
      {"storage_configs.delivery_mode", {{"SERVER", "DIRECT"}, "SERVER"}},
      {"chat_messages.sender_type", {{"USER", "CLIENT"}, "USER"}},
      {"chat_participants.actor_type", {{"USER", "CLIENT"}, "USER"}},
      {"collaborator_requests.status", {{"PENDING", "APPROVED", "REJECTED"}, "PENDING"}},
      {"comments.author_type", {{"USER", "CLIENT"}, "USER"}},
      {"mcp_tokens.principal_type", {{"USER", "ADMIN"}, "USER"}},
      {"review_requests.kind",
       {{"APP_SUBMISSION", "VERSION_UPLOAD", "APP_INFO_UPDATE", "APP_RESUBMISSION"},
        "APP_SUBMISSION"}},
      {"review_requests.status", {{"PENDING", "APPROVED", "REJECTED"}, "PENDING"}},
      {"users.role", {{"USER", "SOFTWARE_ADMIN", "SITE_ADMIN"}, "USER"}},
      {"client_sources.ads_preference", {{"unset", "enabled", "disabled"}, "unset"}},
      {"client_sources.last_error_code", {{"auth", "format", "http", "network"}, "", true}},
      {"client_install_histories.result", {{"SUCCESS", "FAILED"}, "SUCCESS"}},
      {"client_sync_settings.last_auto_sync_status", {{"success", "partial", "failed"}, "", true}},
      {"client_sync_settings.last_auto_update_status",
       {{"success", "partial", "failed", "skipped"}, "", true}},
  };
  std::set<std::string> seen;
  for (const Table* t : Tables()) {
    for (const Column& c : t->columns) {
      if (c.kind != Kind::Enum) {
        // Together with the rule check further down, this makes the enum kind and the enum rule go
        // hand in hand: neither may appear without the other.
        EXPECT_NE(c.rule, Rule::Enum) << t->name << "." << c.name;
        continue;
      }
      std::string key = t->name + "." + c.name;
      seen.insert(key);
      auto it = want.find(key);
      // An enum column with no entry in want ends the test here, before the iterator is
      // dereferenced.
      ASSERT_NE(it, want.end()) << key;
      EXPECT_EQ(c.rule, Rule::Enum) << key;
      EXPECT_EQ(c.enum_values, it->second.values) << key;
      EXPECT_EQ(c.nullable, it->second.nullable) << key;
      // An enum default is written as a quoted SQL string, so PENDING is expected as 'PENDING'
      // with the quotes. With no default the SQL text must be empty, not a pair of quotes.
      EXPECT_EQ(DefaultSQL(c), it->second.def.empty() ? "" : "'" + it->second.def + "'") << key;
      // The declared type is plain text, so the list of allowed values is not part of it.
      EXPECT_EQ(DeclaredType(c.kind), "text");
    }
  }
  // Every key in seen was found in want, so equal sizes mean the two sets match. An entry left in
  // want after its column is removed or renamed shows up here.
  EXPECT_EQ(seen.size(), want.size());
}

TEST(SchemaTablesTest, FieldRulesOfServerTables) {
  // Columns with a validator other than enum, across the server-side tables.
  std::vector<std::string> got;
  // Takes the tables by reference because these two lists hold Table objects, while Tables()
  // yields pointers. Catalog tables are collected first, which is why the assets entries come
  // before registration_invites.
  auto collect = [&](const std::vector<Table>& tables) {
    for (const Table& t : tables) {
      for (const Column& c : t.columns) {
        // Positive and non-negative differ only at zero: remaining_uses may reach 0, while
        // max_uses may not be 0.
        if (c.rule == Rule::Positive) got.push_back(t.name + "." + c.name + " positive");
        if (c.rule == Rule::NonNegative) got.push_back(t.name + "." + c.name + " non-negative");
      }
    }
  };
  collect(CatalogTables());
  collect(AccountTables());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "assets.size non-negative", "asset_links.asset_id positive",
                     "asset_links.owner_id non-negative", "registration_invites.max_uses positive",
                     "registration_invites.remaining_uses non-negative"}));

  const Table* users = FindTable("users");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->Find("password_hash")->rule, Rule::None);  // required, but no validator
  EXPECT_EQ(ColumnSQL(*users->Find("password_hash")), "`password_hash` text NOT NULL");
  const Table* invites = FindTable("registration_invites");
  ASSERT_NE(invites, nullptr);
  // The integer default is written without quotes, unlike the enum defaults, and its value of 1
  // satisfies the positive rule on this column.
  EXPECT_EQ(ColumnSQL(*invites->Find("max_uses")), "`max_uses` integer NOT NULL DEFAULT 1");
  EXPECT_EQ(FindTable("app_versions")->Find("file_size")->kind, Kind::Int64);
  EXPECT_EQ(FindTable("assets")->Find("data")->kind, Kind::Bytes);
  EXPECT_EQ(FindTable("assets")->Find("data")->rule, Rule::NotEmpty);
  // The size is 2^31 - 1, the largest value of a signed 32-bit integer.
  EXPECT_EQ(FindTable("ads")->Find("body")->size, 2147483647);
}

}  // namespace
}  // namespace ent::schema
