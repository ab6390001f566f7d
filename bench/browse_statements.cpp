/*
 * Answers one apps-list request with three hand-written statements: a count, a page of apps and
 * the sources of that page. Prepare must succeed before Browse is called, and Browse may then be
 * repeated on the same statements. The count and the page share one WHERE text, so BindWhere
 * serves both. Rows are read by position, which ties the two Read functions to the column order
 * that Columns takes from the entity descriptors.
 */
#include "bench/browse_statements.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "base/try.hpp"

namespace bench {
namespace {

// Its placeholder is parameter 1 in both statements that use it.
const char* kWhereUser =
    " WHERE EXISTS (SELECT `client_sources`.`id` FROM `client_sources` WHERE "
    "`client_sources`.`id` = `client_source_apps`.`source_id` AND `client_sources`.`user_id` = ?)";

// Adds four placeholders, one per column, which become parameters 2 to 5 after the user's.
std::string SearchSQL() {
  std::string s = " AND (";
  const char* cols[] = {"package_id", "name", "slug", "summary"};
  for (int i = 0; i < 4; ++i) {
    if (i) s += " OR ";
    s += "ent_contains_fold(`client_source_apps`.`" + std::string(cols[i]) + "`, ?)";
  }
  return s + ")";
}

// The id comes first, then the fields in descriptor order. A field added to or moved in the schema
// needs the same change in ReadApp or ReadSource, since nothing there checks column names.
std::string Columns(const ent::EntityInfo& info, std::string_view table) {
  std::string cols = "`" + std::string(table) + "`.`id`";
  for (const auto* f : info.fields) cols += ", `" + std::string(table) + "`.`" + f->name + "`";
  return cols;
}

bool ReadApp(sqlite3_stmt* st, ent::ClientSourceApp& a) {
  RowReader r(st);
  r.Int(a.ID);
  r.Int(a.SourceID);
  r.Text(a.ExternalID);
  r.Text(a.PackageID);
  r.Text(a.Name);
  r.Text(a.NameI18nJSON);
  r.Text(a.Slug);
  r.Text(a.Summary);
  r.Text(a.SummaryI18nJSON);
  r.Text(a.DescriptionI18nJSON);
  r.Text(a.Author);
  r.Text(a.Homepage);
  r.Text(a.License);
  r.Text(a.MinOsVersion);
  r.OptInt(a.CategoryID);
  r.Text(a.Category);
  r.Text(a.CategoryI18nJSON);
  r.Text(a.IconURL);
  r.Text(a.IconOriginURL);
  r.Bool(a.InstallProtected);
  r.Bool(a.CommentsEnabled);
  r.Int(a.OutdatedMarks);
  r.Text(a.ScreenshotsJSON);
  r.Text(a.LatestVersionJSON);
  r.Text(a.VersionsJSON);
  // The times are the last two columns; false here means that a stored time did not parse.
  return r.Time(a.CreatedAt) && r.Time(a.UpdatedAt);
}

bool ReadSource(sqlite3_stmt* st, ent::ClientSource& s) {
  RowReader r(st);
  r.Int(s.ID);
  // The order of this list is the column order, so it can't be rearranged freely.
  for (std::string* t :
       {&s.UserID, &s.Name, &s.URL, &s.Password, &s.DefaultDownloadMirrorID, &s.DefaultRawMirrorID,
        &s.GroupCodesJSON, &s.GroupNamesJSON, &s.LastInvalidGroupCodesJSON, &s.MirrorsJSON,
        &s.CategoriesJSON, &s.AnnouncementsJSON, &s.AdsJSON, &s.MinClientVersion,
        &s.MinClientVersionMessage}) {
    r.Text(*t);
  }
  r.Bool(s.ChatAvailable);
  r.Bool(s.ChatEnabled);
  r.Text(s.AdsPreference);
  r.Text(s.LastEtag);
  if (!r.OptTime(s.LastSync)) return false;
  r.OptText(s.LastError);
  r.OptText(s.LastErrorCode);
  r.Int(s.LastAppCount);
  r.Int(s.LastInstallableCount);
  return r.Time(s.CreatedAt) && r.Time(s.UpdatedAt);
}

}  // namespace

RawBrowser::RawBrowser(sqlite3* h, std::string user, std::string term, int64_t limit,
                       int64_t offset)
    : h_(h), user_(std::move(user)), term_(std::move(term)), limit_(limit), offset_(offset) {}

base::Status RawBrowser::Prepare() {
  // An empty term leaves the search clause out altogether, so the statements then have no pattern
  // parameters.
  std::string where = std::string(kWhereUser) + (term_.empty() ? "" : SearchSQL());
  count_ = TRY(RawStmt::Prepare(h_, "SELECT COUNT(*) FROM `client_source_apps`" + where));
  page_ = TRY(RawStmt::Prepare(
      h_, "SELECT " + Columns(ent::ClientSourceAppEntity::Desc(), "client_source_apps") +
              " FROM `client_source_apps`" + where +
              " ORDER BY `client_source_apps`.`name` ASC, `client_source_apps`.`id` ASC"
              " LIMIT ? OFFSET ?"));
  // The term as the containment tests match it: lower-cased.
  pattern_ = base::ToLowerUnicode(term_);
  return base::Ok();
}

base::Status RawBrowser::BindWhere(sqlite3_stmt* st) {
  // The bytes are bound without a copy; user_ and pattern_ are members and so outlive each run of
  // the statement.
  TRY(Check(h_, BindStatic(st, 1, user_), SQLITE_OK, "bind"));
  if (term_.empty()) return base::Ok();
  for (int i = 2; i <= 5; ++i) {
    TRY(Check(h_, BindStatic(st, i, pattern_), SQLITE_OK, "bind"));
  }
  return base::Ok();
}

// Keeps one statement for each number of ids: three ids give "IN (?, ?, ?)", and a later page with
// three sources uses it again. The returned pointer stays valid because a map doesn't move its
// elements when others are added.
base::Result<RawStmt*> RawBrowser::SourcesStmt(size_t n) {
  auto it = sources_.find(n);
  if (it != sources_.end()) return &it->second;
  std::string sql = "SELECT " + Columns(ent::ClientSourceEntity::Desc(), "client_sources") +
                    " FROM `client_sources` WHERE `client_sources`.`id` IN (";
  for (size_t i = 0; i < n; ++i) sql += i ? ", ?" : "?";
  RawStmt st = TRY(RawStmt::Prepare(h_, sql + ")"));
  return &sources_.emplace(n, std::move(st)).first->second;
}

base::Result<BrowsePage> RawBrowser::Browse() {
  BrowsePage p;
  sqlite3_stmt* st = count_.get();
  TRY(BindWhere(st));
  TRY(Check(h_, sqlite3_step(st), SQLITE_ROW, "count"));
  p.total = sqlite3_column_int64(st, 0);
  // The reset ends the read and makes the statement ready for the next Browse.
  TRY(Check(h_, sqlite3_reset(st), SQLITE_OK, "reset"));

  st = page_.get();
  TRY(BindWhere(st));
  // Limit and offset are the last two parameters, whatever the term: 2 and 3 without one, 6 and 7
  // with one.
  int n = sqlite3_bind_parameter_count(st);
  TRY(Check(h_, sqlite3_bind_int64(st, n - 1, limit_), SQLITE_OK, "bind"));
  TRY(Check(h_, sqlite3_bind_int64(st, n, offset_), SQLITE_OK, "bind"));
  p.apps.reserve(static_cast<size_t>(limit_));
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (!ReadApp(st, p.apps.emplace_back())) return base::Fail(base::ErrorKind::Database, "time");
  }
  TRY(Check(h_, rc, SQLITE_DONE, "page"));
  TRY(Check(h_, sqlite3_reset(st), SQLITE_OK, "reset"));
  // Without apps there are no ids to look up, but the total still stands, as on a page past the
  // end.
  if (p.apps.empty()) return p;

  std::vector<int64_t> ids;
  for (const auto& a : p.apps) {
    // Each source is asked for once; a linear search does for the few ids of one page.
    if (std::find(ids.begin(), ids.end(), a.SourceID) == ids.end()) ids.push_back(a.SourceID);
  }
  st = TRY(SourcesStmt(ids.size()))->get();
  for (size_t i = 0; i < ids.size(); ++i) {
    TRY(Check(h_, sqlite3_bind_int64(st, static_cast<int>(i + 1), ids[i]), SQLITE_OK, "bind"));
  }
  std::vector<std::shared_ptr<ent::ClientSource>> loaded;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    auto s = std::make_shared<ent::ClientSource>();
    if (!ReadSource(st, *s)) return base::Fail(base::ErrorKind::Database, "time");
    loaded.push_back(std::move(s));
  }
  TRY(Check(h_, rc, SQLITE_DONE, "sources"));
  TRY(Check(h_, sqlite3_reset(st), SQLITE_OK, "reset"));
  for (auto& a : p.apps) {
    for (const auto& s : loaded) {
      // Apps of the same source share one record through the shared_ptr.
      if (s->ID == a.SourceID) a.Edges.Source = s;
    }
    // Set for every app, whether or not a source row matched.
    a.Edges.loadedTypes[0] = true;
  }
  return p;
}

}  // namespace bench
