/*
 * Assembles the one list of all tables, in the order in which they are created. Client descriptors
 * and the two server-side lists are gathered first and then matched by name against a fixed order;
 * a mismatch ends the process. The list is built on the first call of Tables(), and FindTable
 * searches that same list.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ent/client.hpp"
#include "ent/schema/server_tables.hpp"
#include "ent/schema/table.hpp"

namespace ent::schema {
namespace {

// The creation order of all tables.
constexpr std::array<std::string_view, 43> kCreationOrder = {
    "api_tokens",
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
    "user_groups",
};

// Collects pointers, not copies, so the descriptors and both server-side vectors have to stay in
// place for as long as the list is used.
std::vector<const Table*> Declared() {
  std::vector<const Table*> all = {
      &ClientAppUpdatePolicyEntity::Desc().table, &ClientAssetEntity::Desc().table,
      &ClientAssetLinkEntity::Desc().table,       &ClientInstallHistoryEntity::Desc().table,
      &ClientSettingEntity::Desc().table,         &ClientSourceEntity::Desc().table,
      &ClientSourceAppEntity::Desc().table,       &ClientSyncSettingEntity::Desc().table,
  };
  for (const Table& t : CatalogTables()) all.push_back(&t);
  for (const Table& t : AccountTables()) all.push_back(&t);
  return all;
}

std::vector<const Table*> InCreationOrder() {
  std::vector<const Table*> declared = Declared();
  std::vector<const Table*> out;
  for (std::string_view name : kCreationOrder) {
    const Table* found = nullptr;
    for (const Table* t : declared) {
      // The loop runs on after a match: of two definitions with one name the last is taken, and
      // the count check below then stops the process.
      if (t->name == name) found = t;
    }
    if (!found) {
      // A table of the order without a definition is a defect of the build.
      std::fprintf(stderr, "ent/schema: no definition for table %.*s\n",
                   static_cast<int>(name.size()), name.data());
      std::abort();
    }
    out.push_back(found);
  }
  // Catches the opposite case: a table declared but missing from kCreationOrder gives, say, 44
  // against 43.
  if (out.size() != declared.size()) {
    std::fprintf(stderr, "ent/schema: %zu tables declared, %zu in the creation order\n",
                 declared.size(), out.size());
    std::abort();
  }
  return out;
}

}  // namespace

const std::vector<const Table*>& Tables() {
  // Initialised once, even if several threads make the first call together; a wrong list aborts at
  // that call.
  static const std::vector<const Table*> tables = InCreationOrder();
  return tables;
}

const Table* FindTable(std::string_view name) {
  for (const Table* t : Tables()) {
    if (t->name == name) return t;
  }
  return nullptr;
}

}  // namespace ent::schema
