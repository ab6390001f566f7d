/*
 * Finds one page of a user's apps and loads its rows. Without a search the ids come from the
 * in-memory listing and the rows from a separate read, so the two can disagree; a shortfall of
 * rows reveals that and sends the request to the scan, which takes ids and rows from one
 * transaction. Both paths load rows through readSourceAppRows, which restores the order of the ids
 * and checks the owner again.
 */
#include "clientserver/apps/app_list_reads.hpp"

#include <algorithm>
#include <unordered_map>

#include "applisting/app_listing.hpp"
#include "base/try.hpp"

namespace clientserver {

namespace clientsource = ent::clientsource;
namespace clientsourceapp = ent::clientsourceapp;

namespace {

// The page of the query in one scan of the user's rows: the matching ids in list order, then the
// page's rows, both in one snapshot.
base::Result<AppListRows> ScanAppList(Server& s, const base::Context& ctx, const AppListQuery& q) {
  ent::Tx reads = TRY(s.db->ReadTx(ctx));
  auto query = reads.ClientSourceApp().Query().Where(
      clientsourceapp::HasSourceWith(clientsource::UserIDEQ(q.UserID)));
  if (q.SourceID) query.Where(clientsourceapp::SourceIDEQ(*q.SourceID));
  if (!q.Search.empty()) {
    query.Where(clientsourceapp::Or(clientsourceapp::PackageIDContainsFold(q.Search),
                                    clientsourceapp::NameContainsFold(q.Search),
                                    clientsourceapp::SlugContainsFold(q.Search),
                                    clientsourceapp::SummaryContainsFold(q.Search)));
  }
  // Fetches the ids of all matches, not just of the page, because their number is the total. The
  // id breaks ties between equal names, which keeps page borders stable.
  std::vector<int64_t> ids =
      TRY(query.Order(ent::Asc(clientsourceapp::FieldName, clientsourceapp::FieldID)).IDs(ctx));
  AppListRows out;
  out.Total = static_cast<int64_t>(ids.size());
  // A page past the end still reports the total, with no rows. The check also keeps the iterator
  // below within the list.
  if (q.Offset >= out.Total) return out;
  auto begin = ids.begin() + q.Offset;
  // With 45 matches, offset 40 and limit 20, min(20, 45 - 40) gives the last 5 ids.
  std::vector<int64_t> page(begin, begin + std::min(q.Limit, out.Total - q.Offset));
  out.Rows = TRY(readSourceAppRows(reads, ctx, q.UserID, page));
  return out;
}

}  // namespace

base::Result<std::vector<ent::ClientSourceApp>> readSourceAppRows(const ent::EntityClients& db,
                                                                  const base::Context& ctx,
                                                                  const std::string& user,
                                                                  const std::vector<int64_t>& ids) {
  std::vector<ent::ClientSourceApp> rows;
  if (ids.empty()) return rows;
  std::vector<ent::ClientSourceApp> found =
      TRY(db.ClientSourceApp()
              .Query()
              .Where(clientsourceapp::IDIn(ids),
                     clientsourceapp::HasSourceWith(clientsource::UserIDEQ(user)))
              // The record reads the source's name alone.
              .WithSource([](ent::ClientSourceQuery& src) { src.Select(clientsource::FieldName); })
              .All(ctx));
  // The query above asks for no order, so rows are looked up by id and put out in the order the
  // caller gave.
  std::unordered_map<int64_t, size_t> position;
  for (size_t i = 0; i < found.size(); ++i) position.emplace(found[i].ID, i);
  rows.reserve(found.size());
  for (int64_t id : ids) {
    // The row is moved out of the result, so the ids must be distinct: a repeated one would yield
    // an emptied row.
    if (auto it = position.find(id); it != position.end())
      rows.push_back(std::move(found[it->second]));
  }
  return rows;
}

base::Result<AppListRows> readAppList(Server& s, const base::Context& ctx, const AppListQuery& q) {
  if (!q.Search.empty()) return ScanAppList(s, ctx, q);
  applisting::ListingPage page =
      TRY(s.appListing->Page(ctx, *s.db, q.UserID, q.SourceID, q.Offset, q.Limit));
  AppListRows out;
  out.Total = page.total;
  out.Rows = TRY(readSourceAppRows(*s.db, ctx, q.UserID, page.ids));
  // A commit replaced some of these rows after the listing was read: the page is read again,
  // all of it from one snapshot.
  if (out.Rows.size() != page.ids.size()) return ScanAppList(s, ctx, q);
  return out;
}

}  // namespace clientserver
