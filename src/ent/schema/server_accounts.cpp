// Server-side account, collaboration and community tables.
#include "ent/schema/server_columns.hpp"
#include "ent/schema/server_tables.hpp"

namespace ent::schema {
namespace {
using namespace decl;

// Each entry gives the entity name, its columns and its declared indexes. A column holds a single
// check rule, so a second check chained onto it would replace the first; Unique, Sensitive and
// Nullable set separate flags and combine freely. A Unique column gets its index from AllIndexes
// and needs no entry in the index list.
std::vector<Table> Build() {
  std::vector<Table> t;
  // The hash is unique, but the prefix has a plain index, so several tokens may share a prefix and
  // a lookup by it can return more than one row.
  t.push_back(MakeTable("APIToken",
                        {Int("user_id"), Str("name").NotEmpty(), Str("prefix").NotEmpty(),
                         Str("token_hash").NotEmpty().Unique().Sensitive(),
                         Time("last_used_at").Nullable(), CreatedAt()},
                        {Ix({"user_id"}), Ix({"prefix"})}));
  // The last-message columns have empty or null starting values, so a conversation can be inserted
  // before it has any message.
  t.push_back(MakeTable("ChatConversation",
                        {Int("app_id").Nullable(), Str("topic", ""), Txt("last_message_body", ""),
                         Str("last_message_sender_name", ""), Time("last_message_at").Nullable(),
                         CreatedAt(), UpdatedAt()},
                        {Ix({"app_id"}), Ix({"last_message_at"}), Ix({"updated_at"})}));
  // sender_type tells which sender column counts; the other keeps its default of 0 or the empty
  // string. That is why there are two sender indexes, each starting with the type. The
  // conversation index fits a query that fixes the conversation and the deleted flag and sorts by
  // time.
  t.push_back(MakeTable(
      "ChatMessage",
      {Int("conversation_id"), Enum("sender_type", {"USER", "CLIENT"}, "USER"),
       Int("sender_user_id", 0), Str("sender_client_user_id", ""), Str("sender_name", ""),
       Str("sender_avatar_url", ""), Txt("body").NotEmpty(), Flag("deleted", false), CreatedAt()},
      {Ix({"conversation_id", "deleted", "created_at"}),
       Ix({"sender_type", "sender_user_id", "created_at"}),
       Ix({"sender_type", "sender_client_user_id", "created_at"})}));
  // Both actor columns are NOT NULL with neutral defaults, so a participant can be matched by
  // plain equality on all four indexed columns. A null in the unused one would never compare
  // equal.
  t.push_back(MakeTable(
      "ChatParticipant",
      {Int("conversation_id"), Enum("actor_type", {"USER", "CLIENT"}, "USER"), Int("user_id", 0),
       Str("client_user_id", ""), Str("display_name", ""), Str("avatar_url", ""),
       Time("last_read_at").Nullable(), Time("hidden_at").Nullable(), CreatedAt(), UpdatedAt()},
      {Ix({"conversation_id"}), Ix({"conversation_id", "actor_type", "user_id", "client_user_id"}),
       Ix({"actor_type", "user_id", "updated_at"}),
       Ix({"actor_type", "client_user_id", "updated_at"})}));
  // The unique pair allows one row per app and user. As it starts with app_id it also serves
  // lookups by app, so only user_id needs its own index.
  t.push_back(MakeTable("Collaborator", {Int("app_id"), Int("user_id"), CreatedAt()},
                        {UniqueIx({"app_id", "user_id"}), Ix({"user_id"})}));
  // expires_at has no default, so a create must supply it. The address and the acceptance columns
  // may be null, so an invite can be stored without a recipient or an acceptance.
  t.push_back(
      MakeTable("CollaboratorInvite",
                {Int("app_id"), Int("inviter_id"), Str("email").Nullable(),
                 Str("token").NotEmpty().Unique().Sensitive(), Str("token_prefix").NotEmpty(),
                 Int("accepted_by").Nullable(), Time("accepted_at").Nullable(), Time("expires_at"),
                 CreatedAt(), UpdatedAt()},
                {Ix({"app_id"}), Ix({"inviter_id"}), Ix({"accepted_by"}), Ix({"expires_at"})}));
  // The unique pair leaves out the status, so a rejected request still occupies its place. Asking
  // again for the same app has to update that row, as a second insert fails.
  t.push_back(
      MakeTable("CollaboratorRequest",
                {Int("app_id"), Int("user_id"),
                 Enum("status", {"PENDING", "APPROVED", "REJECTED"}, "PENDING"), Txt("message", ""),
                 Time("reviewed_at").Nullable(), CreatedAt(), UpdatedAt()},
                {UniqueIx({"app_id", "user_id"}), Ix({"status"})}));
  // user_id has no default here, unlike the sender in ChatMessage, so a comment of type CLIENT
  // must also be given a value for it.
  t.push_back(
      MakeTable("Comment",
                {Int("app_id"), Int("user_id"), Int("parent_id").Nullable(),
                 Enum("author_type", {"USER", "CLIENT"}, "USER"), Str("author_name", ""),
                 Str("client_user_id", ""), Txt("body").NotEmpty(), Flag("deleted", false),
                 CreatedAt(), UpdatedAt()},
                {Ix({"app_id", "deleted"}), Ix({"app_id", "deleted", "created_at"}),
                 Ix({"app_id", "parent_id", "deleted"}), Ix({"user_id"}), Ix({"client_user_id"})}));
  // The app name, actor name and body are stored in the row itself, so a notification can be shown
  // without joins, but later renames do not reach it by themselves.
  t.push_back(MakeTable(
      "CommentNotification",
      {Int("owner_id"), Int("app_id"), Int("comment_id"), Str("app_name", ""),
       Str("actor_name", ""), Txt("body", ""), Flag("read", false), CreatedAt()},
      {Ix({"owner_id", "read", "created_at"}), Ix({"app_id", "created_at"}), Ix({"comment_id"})}));
  t.push_back(MakeTable("GroupMember", {Int("group_id"), Int("user_id"), CreatedAt()},
                        {UniqueIx({"group_id", "user_id"}), Ix({"user_id"})}));
  // expires_at may be null here, so a filter on expiry must treat null separately: a comparison
  // with NULL is never true in SQL.
  t.push_back(
      MakeTable("MCPToken",
                {Int("user_id"), Enum("principal_type", {"USER", "ADMIN"}, "USER"), Str("note", ""),
                 Str("prefix").NotEmpty(), Str("token_hash").NotEmpty().Unique().Sensitive(),
                 Time("expires_at").Nullable(), Time("last_used_at").Nullable(), CreatedAt()},
                {Ix({"user_id"}), Ix({"principal_type"}), Ix({"prefix"}), Ix({"expires_at"})}));
  t.push_back(MakeTable("OutdatedMark",
                        {Int("app_id"), Int("user_id"), Txt("note", ""), CreatedAt(), UpdatedAt()},
                        {UniqueIx({"app_id", "user_id"}), Ix({"user_id"})}));
  // remaining_uses may fall to 0, while max_uses must stay at 1 or more. The two defaults are
  // independent: setting only max_uses to 5 leaves remaining_uses at 1, so a create has to set
  // both.
  t.push_back(MakeTable(
      "RegistrationInvite",
      {Str("code").NotEmpty().Unique(), Str("code_hash").NotEmpty().Unique().Sensitive(),
       Str("code_prefix").NotEmpty(), Str("note", ""), Int("max_uses", 1).Positive(),
       Int("remaining_uses", 1).NonNegative(), Int("created_by"), CreatedAt(), UpdatedAt()},
      {Ix({"code_prefix"}), Ix({"created_by"})}));
  // The reviewer and review time are nullable because a request starts as PENDING, before anyone
  // has decided on it.
  t.push_back(MakeTable(
      "ReviewRequest",
      {Enum("kind", {"APP_SUBMISSION", "VERSION_UPLOAD", "APP_INFO_UPDATE", "APP_RESUBMISSION"},
            "APP_SUBMISSION"),
       Enum("status", {"PENDING", "APPROVED", "REJECTED"}, "PENDING"), Int("app_id").Nullable(),
       Int("version_id").Nullable(), Int("requester_id"), Int("reviewer_id").Nullable(),
       Txt("note", ""), Txt("review_note", ""), Time("reviewed_at").Nullable(), CreatedAt(),
       UpdatedAt()},
      {Ix({"status"}), Ix({"status", "created_at"}), Ix({"app_id"}), Ix({"version_id"}),
       Ix({"requester_id"})}));
  // SQLite treats nulls in a unique index as distinct, so many users may have no email. Store a
  // missing address as null: a second empty string would break the unique index.
  t.push_back(
      MakeTable("User",
                {Str("username").NotEmpty().Unique(), Str("nickname", ""), Str("avatar_url", ""),
                 Str("avatar_storage_key", "primary"), Str("avatar_storage_path", ""),
                 Str("email").Nullable(), Str("password_hash").Sensitive(),
                 Str("totp_secret").Nullable().Sensitive(), Flag("totp_enabled", false),
                 Enum("role", {"USER", "SOFTWARE_ADMIN", "SITE_ADMIN"}, "USER"),
                 Flag("email_verified", false), Flag("disabled", false), CreatedAt(), UpdatedAt()},
                {UniqueIx({"email"})}));
  // A slug is unique per owner, so two owners may use the same one. code_updated_at is filled on
  // create but, unlike updated_at, is not marked for refresh on update, so code that changes the
  // code must set it too.
  t.push_back(MakeTable(
      "UserGroup",
      {Int("owner_id"), Str("name").NotEmpty(), Str("slug").NotEmpty(), Txt("description", ""),
       Str("code", ""), Now("code_updated_at"), CreatedAt(), UpdatedAt()},
      {UniqueIx({"owner_id", "slug"})}));
  return t;
}

}  // namespace

const std::vector<Table>& AccountTables() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // C++ makes this initialisation happen once even with concurrent first calls.
  static const std::vector<Table> tables = Build();
  return tables;
}

}  // namespace ent::schema
