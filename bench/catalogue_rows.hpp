// Catalogue rows for the entity benchmarks: cached apps of about 2 KB each, a seventh of them
// with non-ASCII names ("Фото" and "照片" among them), built once before any timing.
#pragma once

#include <string>
#include <vector>

#include "ent/client.hpp"

namespace bench {

struct AppRow {
  std::string package_id, name, slug, summary, description, versions, latest;
};

// The first n rows of one fixed catalogue.
std::vector<AppRow> CatalogueRows(int n);

// The entity layer's create builder of a row, on any client or transaction.
ent::ClientSourceAppCreate CreateApp(const ent::EntityClients& db, int64_t source_id,
                                     const AppRow& r);

}  // namespace bench
