// The reads of one apps-list request. Without a search the page is found in the in-memory
// listing and only its rows are read; a search scans the user's rows once, in the database, for
// the matching ids in list order, and reads the page's rows in the same snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/server.hpp"
#include "ent/client.hpp"

namespace clientserver {

// What a list request asks for.
struct AppListQuery {
  std::string UserID{};
  std::optional<int64_t> SourceID{};  // only this source's apps
  std::string Search{};               // trimmed and lower-cased; empty: no search
  int64_t Offset = 0;
  int64_t Limit = 0;
};

struct AppListRows {
  int64_t Total = 0;
  std::vector<ent::ClientSourceApp> Rows;  // the page, each row with its source
};

// The page and the total of the user's matching apps, ordered by name, then id.
base::Result<AppListRows> readAppList(Server& s, const base::Context& ctx, const AppListQuery& q);

// The user's cached apps of these ids, each with its source, in the order of the ids; an id that
// is not one of the user's apps (or no longer one) has no row.
base::Result<std::vector<ent::ClientSourceApp>> readSourceAppRows(const ent::EntityClients& db,
                                                                  const base::Context& ctx,
                                                                  const std::string& user,
                                                                  const std::vector<int64_t>& ids);

}  // namespace clientserver
