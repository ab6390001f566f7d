/*
 * Answers a request for one page of the current user's install history. The handler works out the
 * paging, counts the user's rows, reads one page of them and turns each into its API form. The
 * page object then joins those items with the pagination block built from the same parameters and
 * the total. Either query failing ends the request with the same error, so a caller never gets a
 * total without its rows.
 */
#include "clientserver/installs/install_history.hpp"

#include "base/try.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/settings/paging.hpp"
#include "ent/client.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

namespace history = ent::clientinstallhistory;

namespace {

inline constexpr int64_t kMaxHistoryPageSize = 500;

}  // namespace

boost::json::object InstallHistoryDTO::ToJSON() const {
  boost::json::object o;
  o["id"] = ID;
  jsonx::PutIfSet(o, "sourceId", SourceID);
  jsonx::PutIfSet(o, "sourceAppId", SourceAppID);
  jsonx::PutIfNotEmpty(o, "sourceName", SourceName);
  o["packageId"] = PackageID;
  o["appName"] = AppName;
  jsonx::PutIfNotEmpty(o, "version", Version);
  o["result"] = Result;
  jsonx::PutIfNotEmpty(o, "downloadUrl", DownloadURL);
  jsonx::PutIfNotEmpty(o, "sha256", SHA256);
  jsonx::PutIfNotEmpty(o, "error", Error);
  o["createdAt"] = base::FormatRFC3339Nano(CreatedAt);
  return o;
}

InstallHistoryDTO installHistoryDTO(const ent::ClientInstallHistory& row) {
  // The values are matched to the fields by position, not by name. From the source name onward
  // most of them are neighbouring strings, so a swapped pair would still compile and put data
  // under the wrong key. Keep this list in the order in which the DTO declares its fields.
  return InstallHistoryDTO{row.ID,          row.SourceID, row.SourceAppID, row.SourceName,
                           row.PackageID,   row.AppName,  row.Version,     row.Result,
                           row.DownloadURL, row.Sha256,   row.Error,       row.CreatedAt};
}

boost::json::object HistoryPage::ToJSON() const {
  return boost::json::object{
      {"history", jsonx::ArrayOf(History, [](const InstallHistoryDTO& h) { return h.ToJSON(); })},
      {"pagination", pagination::ToJSON(Pagination)}};
}

HistoryPage NewHistoryPage(std::vector<InstallHistoryDTO> items, const pagination::Params& params,
                           int64_t total) {
  return HistoryPage{std::move(items), params.Response(total)};
}

apiResponse handleInstallHistory(Server& s, http::Request& r) {
  const apiError list_failed{500, "HISTORY_LIST_FAILED", "Could not list install history"};
  std::string user = currentUserID(r);
  pagination::Params params = clientPageParams(s, r, kMaxHistoryPageSize);
  auto query = s.db->ClientInstallHistory().Query().Where(history::UserIDEQ(user));
  // Counts on a clone, before offset and limit are set, so the total covers all the user's rows
  // and the query itself stays free for the page read below. With 1200 rows and a page size of
  // 500, the total is 1200 while at most 500 rows are read.
  int64_t total = TRY(failAs(query.Clone().Count(r.ctx), list_failed));
  auto rows = TRY(failAs(query.Order(ent::Desc(history::FieldCreatedAt))
                             .Offset(params.Offset())
                             .Limit(params.PageSize)
                             .All(r.ctx),
                         list_failed));
  std::vector<InstallHistoryDTO> items;
  items.reserve(rows.size());
  for (const ent::ClientInstallHistory& row : rows) items.push_back(installHistoryDTO(row));
  return apiAnswer{200, NewHistoryPage(std::move(items), params, total).ToJSON()};
}

}  // namespace clientserver
