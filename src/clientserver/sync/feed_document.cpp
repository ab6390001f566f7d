#include "clientserver/sync/feed_document.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <set>
#include <string_view>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/sync/feed_reader.hpp"
#include "clientserver/sync/sync_error.hpp"
#include "jsonx/object_reader.hpp"

namespace clientserver {
namespace {

constexpr std::string_view kNotJSON = "Source feed is not valid JSON";
constexpr std::string_view kAppsNotArray = "Source feed apps must be an array";

// An array of records read by `read` (null: none; a null item: an empty record).
template <class T, class Read>
base::Status ReadList(const boost::json::value& v, std::vector<T>& out, Read read) {
  if (v.is_null()) {
    out.clear();
    return base::Ok();
  }
  if (!v.is_array()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "cannot read " + std::string(jsonx::KindName(v)) + " as array");
  }
  std::vector<T> items(v.get_array().size());
  size_t i = 0;
  for (const auto& e : v.get_array()) TRY(read(e, items[i++]));
  out = std::move(items);
  return base::Ok();
}

base::Status ReadMirror(const boost::json::value& v, mirror::Entry& out) {
  jsonx::ObjectReader rd(v, jsonx::UnknownMembers::Ignore);
  rd.Field("id", out.ID).Field("kind", out.Kind).Field("name", out.Name).Field("url", out.URL);
  return rd.Finish();
}

base::Status ReadGroup(const boost::json::value& v, SourceGroupDTO& out) {
  jsonx::ObjectReader rd(v, jsonx::UnknownMembers::Ignore);
  rd.Field("name", out.Name).Field("code", out.Code);
  return rd.Finish();
}

}  // namespace

base::Status ReadFeedIndex(const boost::json::value& v, feedIndex& out) {
  using boost::json::value;
  jsonx::ObjectReader rd(v, jsonx::UnknownMembers::Ignore);
  rd.Field("schema", out.Schema)
      .Custom("githubMirrors",
              [&](const value& m) { return ReadList(m, out.GitHubMirrors, ReadMirror); })
      .Object("site",
              [&](jsonx::ObjectReader& site) {
                site.Object("clientPolicy",
                            [&](jsonx::ObjectReader& p) {
                              p.Field("minVersion", out.Site.ClientPolicy.MinVersion)
                                  .Field("message", out.Site.ClientPolicy.Message);
                            })
                    .Object("chat", [&](jsonx::ObjectReader& c) {
                      c.Field("enabled", out.Site.Chat.Enabled);
                    });
              })
      .Custom("announcement",
              [&](const value& a) { return SourceAnnouncementDTO::Read(a, out.Announcement); })
      .Custom("announcements",
              [&](const value& a) {
                return ReadList(a, out.Announcements, SourceAnnouncementDTO::Read);
              })
      .Custom("ads", [&](const value& a) { return ReadList(a, out.Ads, SourceAdDTO::Read); })
      .Custom("categories",
              [&](const value& c) { return ReadList(c, out.Categories, SourceCategoryDTO::Read); })
      .Custom("groups", [&](const value& g) { return ReadList(g, out.Groups, ReadGroup); })
      .Field("invalidGroupCodes", out.InvalidGroupCodes)
      .Custom("apps", [&](const value& a) {
        out.Apps = a.is_null() ? nullptr : &a;
        return base::Ok();
      });
  return rd.Finish();
}

base::Result<std::vector<mirror::Entry>> normalizeFeedMirrors(
    const std::vector<mirror::Entry>& mirrors) {
  if (mirrors.empty()) return std::vector<mirror::Entry>{};
  std::map<std::string, std::string> lines;  // kind -> lines
  for (const mirror::Entry& m : mirrors) {
    std::string kind = mirror::CleanKind(m.Kind);
    if (kind.empty()) {
      return base::Fail(syncFormatError("source feed mirror " + base::Quote(base::Trim(m.Name)) +
                                        " has an invalid kind"));
    }
    std::string& group = lines[kind];
    if (!group.empty()) group += '\n';
    group += base::Trim(m.Name) + "=>" + base::Trim(m.URL);
  }
  std::vector<mirror::Entry> out;
  for (std::string_view kind : {mirror::kKindDownload, mirror::kKindRaw}) {
    auto it = lines.find(std::string(kind));
    if (it == lines.end()) continue;
    auto parsed = mirror::Parse(it->second, kind);
    if (!parsed) return base::Fail(syncFormatError(parsed.error().message()));
    out.insert(out.end(), std::make_move_iterator(parsed->begin()),
               std::make_move_iterator(parsed->end()));
  }
  return out;
}

base::Result<sourceFeedFetch> decodeFeedDocument(const boost::json::value& document,
                                                 feedAppsRead* read) {
  feedIndex index;
  if (!document.is_object() && !document.is_null()) {
    return base::Fail(syncFormatError(std::string(kNotJSON)));
  }
  if (!ReadFeedIndex(document, index)) return base::Fail(syncFormatError(std::string(kNotJSON)));
  if (!index.Apps) return base::Fail(syncFormatError(std::string(kAppsNotArray)));

  sourceFeedFetch out;
  out.mirrors = TRY(normalizeFeedMirrors(index.GitHubMirrors));
  std::vector<feedApp> apps;
  // The exact name wins over a spelling in other letter case, as the reader of the document
  // decides; only then are the apps read on arrival the document's apps.
  const boost::json::object* top = document.if_object();
  const boost::json::value* exact = top ? top->if_contains("apps") : nullptr;
  if (read && exact && index.Apps == exact) {
    if (read->failed) return base::Fail(syncFormatError(std::string(kAppsNotArray)));
    apps = std::move(read->apps);
  } else if (!catalogmeta::ReadFeedApps(*index.Apps, apps)) {
    return base::Fail(syncFormatError(std::string(kAppsNotArray)));
  }

  out.categories = normalizeSourceCategories(index.Categories);
  std::set<int64_t> category_ids;
  for (const SourceCategoryDTO& c : out.categories) category_ids.insert(c.ID);
  out.announcements = normalizeSourceAnnouncements(index.Announcements);
  if (out.announcements.empty())
    out.announcements = normalizeSourceAnnouncements({index.Announcement});
  out.ads = normalizeSourceAds(index.Ads);

  out.apps.reserve(apps.size());
  std::set<std::string_view> package_ids;
  for (feedApp& app : apps) {
    app.PackageID = base::Trim(app.PackageID);
    app.Name = base::Trim(app.Name);
    app.Slug = base::Trim(app.Slug);
    app.IconURL = base::Trim(app.IconURL);
    if (app.PackageID.empty() || app.Name.empty() || app.Slug.empty()) continue;
    if (app.CategoryID && !category_ids.contains(*app.CategoryID)) app.CategoryID.reset();
    out.apps.push_back(std::move(app));
  }
  // The cache keeps one row per package id: a catalogue that repeats one cannot be stored, and
  // says so here, where the failure is recorded on the source, instead of failing every save.
  for (const feedApp& app : out.apps) {
    if (!package_ids.insert(app.PackageID).second) {
      return base::Fail(syncFormatError("Source feed lists package id " +
                                        base::Quote(app.PackageID) + " more than once"));
    }
  }

  out.clientPolicy = normalizeSourceClientPolicy(index.Site.ClientPolicy.MinVersion,
                                                 index.Site.ClientPolicy.Message);
  out.invalidCodes = normalizeGroupCodes(index.InvalidGroupCodes);
  out.groups = std::move(index.Groups);
  out.chatAvailable = index.Site.Chat.Enabled;
  return out;
}

}  // namespace clientserver
