/*
 * Answers the browsing routes for the acting user's cached apps. The two routes for a single app
 * load it through one user-bound query and turn the stored row into a record. The list route reads
 * a page, encodes it, writes it and then offers the same bytes to the page cache, from which a
 * repeated request can be answered without a read. The cache works only if the data's generation
 * is taken before the first read and compared again afterwards.
 */
#include "clientserver/apps/app_handlers.hpp"

#include <boost/json/monotonic_resource.hpp>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/apps/app_list_reads.hpp"
#include "clientserver/apps/app_page_cache.hpp"
#include "clientserver/apps/apps_page.hpp"
#include "clientserver/apps/source_app_dto.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/settings/paging.hpp"
#include "ent/client.hpp"
#include "ent/errors.hpp"
#include "jsonx/writer.hpp"

namespace clientserver {

namespace clientsource = ent::clientsource;
namespace clientsourceapp = ent::clientsourceapp;

namespace {

// A failed query and a row whose stored JSON cannot be decoded share a code and differ only in the
// message.
const apiError kListFailed{500, "APP_LIST_FAILED", "Could not list apps"};
const apiError kListUnreadable{500, "APP_LIST_FAILED", "Could not read app cache"};
const apiError kLoadFailed{500, "APP_LOAD_FAILED", "Could not load app"};
const apiError kLoadUnreadable{500, "APP_LOAD_FAILED", "Could not read app cache"};

// The cached apps of the user's sources, each with its source.
ent::ClientSourceAppQuery UserApps(Server& s, const http::Request& r) {
  ent::ClientSourceAppQuery q = s.db->ClientSourceApp().Query();
  // The owner is part of the query itself, so another user's app id finds no row and gets the same
  // 404 as an id that does not exist.
  q.Where(clientsourceapp::HasSourceWith(clientsource::UserIDEQ(currentUserID(r))));
  q.WithSource();
  return q;
}

// The app of the path's id, when it is one of the user's.
apiResult<SourceAppDTO> LoadUserApp(Server& s, const http::Request& r) {
  std::optional<int64_t> id = base::ParseInt64(r.PathValue("id"));
  // An id such as "0" or "-3" parses but is turned away here, before the database is asked.
  if (!id || *id < 1) return apiFail(400, "INVALID_ID", "Invalid app id");
  ent::ClientSourceAppQuery q = UserApps(s, r);
  auto row = q.Where(clientsourceapp::IDEQ(*id)).Only(r.ctx);
  if (!row) {
    if (ent::IsNotFound(row.error())) return apiFail(404, "APP_NOT_FOUND", "App not found");
    return apiFail(kLoadFailed);
  }
  return failAs(sourceAppDTO(*row), kLoadUnreadable);
}

}  // namespace

namespace {

apiResponse ListApps(Server& s, http::Request& r) {
  pagination::Params page = clientPageParams(s, r, kMaxAppsPageSize);
  AppListQuery q{.UserID = currentUserID(r), .Offset = page.Offset(), .Limit = page.PageSize};
  std::string source_id = base::Trim(r.QueryValue("sourceId"));
  if (!source_id.empty()) {
    std::optional<int64_t> id = base::ParseInt64(source_id);
    if (!id || *id < 1) return apiFail(400, "INVALID_SOURCE_ID", "Invalid source id");
    q.SourceID = *id;
  }
  q.Search = base::ToLowerUnicode(base::TrimSpace(r.QueryValue("q")));
  AppListRows list = TRY(failAs(readAppList(s, r.ctx, q), kListFailed));
  std::vector<SourceAppDTO> apps;
  apps.reserve(list.Rows.size());
  for (const ent::ClientSourceApp& row : list.Rows) {
    // One row that cannot be decoded fails the whole page; it is not skipped, as the total would
    // then no longer match the rows.
    apps.push_back(TRY(failAs(sourceAppDTO(row), kListUnreadable)));
  }
  // The page's values are made in one arena that goes with the answer.
  boost::json::storage_ptr arena =
      boost::json::make_shared_resource<boost::json::monotonic_resource>(size_t{16384});
  return apiAnswer{200, NewAppsPage(std::move(apps), page.Response(list.Total)).ToJSON(arena)};
}

// An answer is made from the acting user, the query as sent and the data: the first two name
// it in the cache.
std::string PageKey(const http::Request& r) {
  // The line break keeps user and query apart: without it, user "a" with query "bc" and user "ab"
  // with query "c" would share a key. The query is taken unparsed, so the same parameters in
  // another order make a second entry.
  return currentUserID(r) + '\n' + r.raw_query;
}

}  // namespace

void handleListApps(Server& s, http::ResponseWriter& w, http::Request& r) {
  // Taken before ListApps reads anything. If it is 7 here and 8 when Fill is called, a commit or
  // refresh came in between and the answer is not kept.
  uint64_t read_in = appPagesGeneration(s);
  apiResponse answer = ListApps(s, r);
  if (!answer) return writeError(w, answer.error());
  std::string body = encodeJSONBody(answer->body);
  // Written before the body is moved into the cache below; after that move the string must not be
  // used.
  writeJSONBody(w, answer->status, body);
  if (answer->status != 200) return;  // the kept answer is written as a 200
  s.appPageCache->Fill(PageKey(r), std::move(body), read_in, appPagesGeneration(s));
}

void serveKeptAppsPage(Server& s, http::ResponseWriter& w, http::Request& r) {
  // The shared pointer keeps the text alive while it is written, even if another thread clears the
  // cache meanwhile.
  if (auto kept = s.appPageCache->Find(PageKey(r), appPagesGeneration(s))) {
    writeJSONBody(w, 200, *kept);
  }
}

apiResponse handleGetApp(Server& s, http::Request& r) {
  SourceAppDTO app = TRY(LoadUserApp(s, r));
  return apiAnswer{200, boost::json::object{{"app", app.ToJSON()}}};
}

apiResponse handleGetAppVersions(Server& s, http::Request& r) {
  // The whole record is decoded, not just its versions, so an unreadable latest version fails this
  // route too.
  SourceAppDTO app = TRY(LoadUserApp(s, r));
  boost::json::object body;
  body["versions"] =
      jsonx::ArrayOf(app.Versions, [](const catalogmeta::VersionDTO& v) { return v.ToJSON(); });
  return apiAnswer{200, std::move(body)};
}

}  // namespace clientserver
