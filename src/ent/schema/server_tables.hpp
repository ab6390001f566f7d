// The 35 server-side tables of the shared store schema. The service creates and upgrades them
// with its own tables but never reads or writes them, so they have table definitions (with their
// field rules kept as data) and no entity records or builders.
#pragma once

#include <vector>

#include "ent/schema/table.hpp"

namespace ent::schema {

// Catalogue and content tables (ads, apps, versions, assets, collections, storage, ...): 19, in
// creation order.
const std::vector<Table>& CatalogTables();
// Account, collaboration and community tables (users, tokens, comments, chat, ...): 16, in
// creation order.
const std::vector<Table>& AccountTables();

}  // namespace ent::schema
