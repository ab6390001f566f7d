// Server-side catalogue and content tables.
#include "ent/schema/server_columns.hpp"
#include "ent/schema/server_tables.hpp"

namespace ent::schema {
namespace {
using namespace decl;

// The second argument of a column helper is its default, which also reaches the SQL: Str("title",
// "") renders as `title` text NOT NULL DEFAULT ''. A column with neither a default nor Nullable
// must be supplied on create.
std::vector<Table> Build() {
  std::vector<Table> t;
  // Either end of the time window may be null on its own, so a query for current rows must test
  // for null as well as compare times.
  t.push_back(
      MakeTable("Ad",
                {Flag("enabled", true), Str("title", ""), Txt("body", ""), Str("image_url", ""),
                 Str("link_label", ""), Str("link_url", ""), Time("starts_at").Nullable(),
                 Time("ends_at").Nullable(), Int("sort_order", 0), CreatedAt(), UpdatedAt()},
                {Ix({"enabled", "sort_order", "updated_at"}), Ix({"starts_at", "ends_at"})}));
  // The level list is a rule on the column description only. ColumnSQL writes no CHECK clause, so
  // SQL that bypasses that rule can store other text.
  t.push_back(
      MakeTable("Announcement",
                {Flag("enabled", true), Enum("level", {"info", "warning", "success"}, "info"),
                 Str("title", ""), Txt("body", ""), Str("link_label", ""), Str("link_url", ""),
                 Time("starts_at").Nullable(), Time("ends_at").Nullable(), Int("sort_order", 0),
                 CreatedAt(), UpdatedAt()},
                {Ix({"enabled", "sort_order", "updated_at"}), Ix({"starts_at", "ends_at"})}));
  // package_id and slug are each unique over all apps, not per owner. The JSON columns default to
  // an empty object, so a reader can parse them without a special case for new rows.
  // version_retention_count is nullable, which keeps "not set" apart from 0. The default status is
  // PENDING, not the first value of the list.
  t.push_back(MakeTable(
      "App",
      {Int("owner_id"),
       Int("category_id").Nullable(),
       Str("package_id").NotEmpty().Unique(),
       Str("name").NotEmpty(),
       Txt("name_i18n_json", "{}"),
       Str("slug").NotEmpty().Unique(),
       Str("summary", ""),
       Txt("summary_i18n_json", "{}"),
       Txt("description", ""),
       Txt("description_i18n_json", "{}"),
       Str("author", ""),
       Str("homepage", ""),
       Str("license", ""),
       Str("min_os_version", ""),
       Str("icon_url").Nullable(),
       Enum("status", {"DRAFT", "PENDING", "APPROVED", "REJECTED", "UNLISTED"}, "PENDING"),
       Flag("allow_unreviewed_updates", false),
       Flag("comments_enabled", true),
       Flag("email_notifications_enabled", true),
       Str("install_password_hash", ""),
       Int("download_count", 0),
       Int("version_retention_count").Nullable(),
       CreatedAt(),
       UpdatedAt()},
      {Ix({"owner_id"}), Ix({"owner_id", "updated_at"}), Ix({"category_id"}),
       Ix({"category_id", "status", "updated_at"}), Ix({"status"}), Ix({"status", "updated_at"}),
       Ix({"status", "download_count", "updated_at"})}));
  // The same two columns are indexed in both orders: the first suits one app's downloads over
  // time, the second a time range across all apps.
  t.push_back(MakeTable("AppDownload", {Int("app_id"), Str("version", ""), CreatedAt()},
                        {Ix({"app_id", "created_at"}), Ix({"created_at", "app_id"})}));
  // image_url is required and must not be empty, even when the storage columns are filled in as
  // well.
  t.push_back(MakeTable(
      "AppScreenshot",
      {Int("app_id"), Int("uploader_id"), Str("image_url").NotEmpty(),
       Str("storage_key", "primary"), Str("storage_path", ""), Str("caption", ""),
       Enum("device_type", {"DESKTOP", "MOBILE"}, "DESKTOP"), Int("sort_order", 0), CreatedAt()},
      {Ix({"app_id", "sort_order"}), Ix({"uploader_id"})}));
  // One row per app and tag. The unique index starts with app_id, so finding the apps of a tag
  // needs the separate tag_id index.
  t.push_back(MakeTable("AppTag", {Int("app_id"), Int("tag_id"), CreatedAt()},
                        {UniqueIx({"app_id", "tag_id"}), Ix({"tag_id"})}));
  // A version string can occur once per app whatever its status, so a rejected version blocks a
  // new row with the same number until the old one is changed or removed. published_at is
  // nullable, and SQLite sorts nulls before all other values in ascending order.
  t.push_back(MakeTable(
      "AppVersion",
      {Int("app_id"), Int("uploader_id"), Str("version").NotEmpty(), Txt("changelog", ""),
       Enum("status", {"PENDING", "APPROVED", "REJECTED"}, "PENDING"),
       Enum("source_type", {"LOCAL", "WEBDAV", "S3", "GITHUB"}, "LOCAL"), Str("download_url", ""),
       Str("storage_key", "primary"), Str("storage_path", ""), Int64("file_size", 0),
       Str("sha256", ""), Time("published_at").Nullable(), CreatedAt(), UpdatedAt()},
      {UniqueIx({"app_id", "version"}), Ix({"app_id", "status"}),
       Ix({"app_id", "status", "published_at", "created_at"}), Ix({"uploader_id"})}));
  // One row per app and group; the second index serves the lookup from the group side.
  t.push_back(MakeTable("AppVisibility", {Int("app_id"), Int("group_id"), CreatedAt()},
                        {UniqueIx({"app_id", "group_id"}), Ix({"group_id"})}));
  // One vote per user and app: changing a vote means updating its row, which is why the indexes
  // use updated_at and not created_at.
  t.push_back(MakeTable("AppVote",
                        {Int("app_id"), Int("user_id"), Int("value", 1), CreatedAt(), UpdatedAt()},
                        {UniqueIx({"app_id", "user_id"}), Ix({"app_id", "updated_at"}),
                         Ix({"user_id", "updated_at"})}));
  // The content itself is stored in the row. The unique hash keeps one row per content, so storing
  // the same bytes again has to reuse the existing row. NonNegative admits a size of 0, but the
  // data may not be empty.
  t.push_back(
      MakeTable("Asset",
                {Str("sha256").NotEmpty(), Str("media_type").NotEmpty(),
                 Int64("size").NonNegative(), Bytes("data").NotEmpty(), CreatedAt(), UpdatedAt()},
                {UniqueIx({"sha256"})}));
  // owner_type decides what owner_id refers to, so the two must be used together. The unique index
  // includes the role: an owner may use one asset in two roles, but not twice in the same role.
  // asset_id must be at least 1, while owner_id may be 0.
  t.push_back(MakeTable(
      "AssetLink",
      {Int("asset_id").Positive(), Str("owner_type").NotEmpty(), Int("owner_id").NonNegative(),
       Str("role").NotEmpty(), Int("sort_order", 0), CreatedAt(), UpdatedAt()},
      {Ix({"asset_id"}), Ix({"owner_type", "owner_id"}),
       Ix({"owner_type", "owner_id", "role", "sort_order"}),
       UniqueIx({"owner_type", "owner_id", "role", "asset_id"})}));
  // The slug is unique across the whole tree, so two categories under different parents cannot
  // share one. A null parent_id allows a category without a parent.
  t.push_back(
      MakeTable("Category",
                {Str("name").NotEmpty(), Txt("name_i18n", "{}"), Str("slug").NotEmpty().Unique(),
                 Int("parent_id").Nullable(), Int("sort_order", 0), CreatedAt(), UpdatedAt()},
                {Ix({"parent_id"})}));
  t.push_back(MakeTable("Collection",
                        {Int("creator_id"), Str("name").NotEmpty(), Str("slug").NotEmpty().Unique(),
                         Txt("description", ""),
                         Enum("kind", {"MANUAL", "RECENT_UPDATED", "MOST_DOWNLOADED"}, "MANUAL"),
                         Int("sort_order", 0), CreatedAt(), UpdatedAt()},
                        {Ix({"kind"}), Ix({"creator_id"})}));
  // sort_order belongs to the pair, so an app can take a different position in each collection.
  t.push_back(MakeTable("CollectionApp",
                        {Int("collection_id"), Int("app_id"), Int("sort_order", 0), CreatedAt()},
                        {UniqueIx({"collection_id", "app_id"}), Ix({"app_id"})}));
  // Ids of the two target types can coincide: APP 7 and SUBMITTER 7 are different favourites, so
  // the type is part of the unique index. It has no default and must be given on create.
  t.push_back(MakeTable(
      "Favorite",
      {Int("user_id"), Enum("target_type", {"APP", "SUBMITTER"}), Int("target_id"), CreatedAt()},
      {UniqueIx({"user_id", "target_type", "target_id"}), Ix({"user_id", "created_at"}),
       Ix({"target_type", "target_id"})}));
  // The state and next_attempt_at index fits a search for jobs in one state that are due.
  // next_attempt_at may be null, and such rows do not match a comparison with the current time.
  // The trigger has no default, while the state starts as PENDING.
  t.push_back(MakeTable(
      "QVBInspectionJob",
      {Int("app_id"), Int("version_id").Nullable(), Int("user_id"), Str("download_url").NotEmpty(),
       Enum("trigger", {"API_TOKEN_FIRST_SUBMISSION", "MANUAL"}),
       Enum("state", {"PENDING", "RUNNING", "SUCCEEDED", "FAILED", "TIMED_OUT", "CANCELLED"},
            "PENDING"),
       Flag("overwrite_existing_metadata", false), Int("attempts", 0), Txt("last_error").Nullable(),
       Time("next_attempt_at").Nullable(), Time("deadline_at").Nullable(),
       Time("completed_at").Nullable(), CreatedAt(), UpdatedAt()},
      {Ix({"state", "next_attempt_at"}), Ix({"app_id", "state"}), Ix({"user_id", "created_at"})}));
  // The unique key keeps one row per setting, so writing an existing setting has to be an update
  // or an upsert.
  t.push_back(
      MakeTable("SiteSetting",
                {Str("key").NotEmpty().Unique(), Txt("value", ""), CreatedAt(), UpdatedAt()}, {}));
  // Settings of every provider share one row, with defaults for those that do not apply, so a
  // LOCAL entry need not fill in the bucket or WebDAV columns. Built as a local variable so that
  // its name can be set before it joins the list.
  Table storage =
      MakeTable("StorageConfig",
                {Str("key").NotEmpty().Unique(), Str("name", ""),
                 Enum("provider", {"LOCAL", "S3", "CLOUDFLARE_R2", "WEBDAV"}, "LOCAL"),
                 Enum("delivery_mode", {"SERVER", "DIRECT"}, "SERVER"), Str("local_path", ""),
                 Str("endpoint_url", ""), Str("bucket_name", ""), Str("region", "auto"),
                 Flag("path_style", true), Str("account_id", ""), Str("root_prefix", ""),
                 Str("access_key_id", "").Sensitive(), Str("secret_access_key", "").Sensitive(),
                 Str("webdav_username", ""), Str("webdav_password", "").Sensitive(),
                 Str("public_base_url", ""), CreatedAt().Immutable(), UpdatedAt()},
                {});
  // AllIndexes builds names from this value, so the unique key column gets
  // storage_configs_key_key. A different name here would rename that index too.
  storage.name = "storage_configs";  // named explicitly by its definition (the derived name)
  t.push_back(std::move(storage));
  // Only the slug is unique; two tags may carry the same name.
  t.push_back(MakeTable("Tag",
                        {Str("name").NotEmpty(), Txt("name_i18n", "{}"),
                         Str("slug").NotEmpty().Unique(), CreatedAt(), UpdatedAt()},
                        {}));
  return t;
}

}  // namespace

const std::vector<Table>& CatalogTables() {
  // Built once, on the first call, from the Build of this file's unnamed namespace, which
  // therefore does not clash with the function of the same name for the account tables. The
  // reference stays valid until the program ends.
  static const std::vector<Table> tables = Build();
  return tables;
}

}  // namespace ent::schema
