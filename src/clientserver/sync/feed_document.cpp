/*
 * Turns a parsed catalogue document and its separately collected apps into the sourceFeedFetch
 * that a save takes. feedIndexShape describes the members worth keeping, ReadFeedIndex copies them
 * into a plain index, and decodeFeedDocument checks and normalizes that index. The checks run in a
 * fixed order and the first failure is returned, so their order decides which message a catalogue
 * with several faults gets. Faults of the catalogue come back as sync format errors, while a
 * failure to read the spool during the repeat check is passed on as it is.
 */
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
  // The items are read into a vector of their own, so `out` keeps its old content when one of them
  // fails. It is sized up front, one slot per element, which keeps items[i++] in range.
  std::vector<T> items(v.get_array().size());
  size_t i = 0;
  for (const auto& e : v.get_array()) TRY(read(e, items[i++]));
  out = std::move(items);
  return base::Ok();
}

// The chained Field calls return the reader rather than a status, so a member of the wrong type
// shows only in the result of Finish.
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

// Members are written straight into `out`, so after a failure it may be partly filled and should
// be dropped. The apps are not read here, as they reach the collector through the stream. A member
// added here needs an entry in feedIndexShape too, and the other way round.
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
      .Field("invalidGroupCodes", out.InvalidGroupCodes);
  return rd.Finish();
}

const jsonx::Shape& feedIndexShape() {
  using jsonx::Shape;
  // Each shape is given the addresses of the shapes inside it, so all of them are static and inner
  // ones are declared before the outer ones that use them. They are built once, on the first call.
  static const Shape* s = jsonx::ScalarShape();
  static const Shape mirror = Shape::Record({{"id", s}, {"kind", s}, {"name", s}, {"url", s}});
  static const Shape mirrors = Shape::List(&mirror);
  static const Shape policy = Shape::Record({{"minVersion", s}, {"message", s}});
  static const Shape chat = Shape::Record({{"enabled", s}});
  static const Shape site = Shape::Record({{"clientPolicy", &policy}, {"chat", &chat}});
  static const Shape announcements = Shape::List(&SourceAnnouncementDTO::ReadShape());
  static const Shape ads = Shape::List(&SourceAdDTO::ReadShape());
  static const Shape categories = Shape::List(&SourceCategoryDTO::ReadShape());
  static const Shape group = Shape::Record({{"name", s}, {"code", s}});
  static const Shape groups = Shape::List(&group);
  static const Shape codes = Shape::List(s);
  // A stream instead of a list: each app goes to the parser's sink as it ends, which keeps the
  // apps from piling up in the document value.
  static const Shape apps = Shape::Stream(&catalogmeta::FeedAppShape());
  static const Shape shape = Shape::Record({
      {"schema", s},
      {"githubMirrors", &mirrors},
      {"site", &site},
      {"announcement", &SourceAnnouncementDTO::ReadShape()},
      {"announcements", &announcements},
      {"ads", &ads},
      {"categories", &categories},
      {"groups", &groups},
      {"invalidGroupCodes", &codes},
      {"apps", &apps},
  });
  return shape;
}

// Rewrites the mirrors as the line text that mirror::Parse reads, one text per kind, so that its
// rules apply to feed mirrors as well. Two download mirrors A and B with URLs u1 and u2 become
// "A=>u1", a newline and "B=>u2". The feed's own mirror ids are not carried into that text.
base::Result<std::vector<mirror::Entry>> normalizeFeedMirrors(
    const std::vector<mirror::Entry>& mirrors) {
  if (mirrors.empty()) return std::vector<mirror::Entry>{};
  std::map<std::string, std::string> lines;  // kind -> lines
  for (const mirror::Entry& m : mirrors) {
    std::string kind = mirror::CleanKind(m.Kind);
    // One mirror with an unusable kind fails the whole catalogue; it is not skipped.
    if (kind.empty()) {
      return base::Fail(syncFormatError("source feed mirror " + base::Quote(base::Trim(m.Name)) +
                                        " has an invalid kind"));
    }
    std::string& group = lines[kind];
    if (!group.empty()) group += '\n';
    group += base::Trim(m.Name) + "=>" + base::Trim(m.URL);
  }
  std::vector<mirror::Entry> out;
  // The result lists download mirrors before raw ones, however the feed mixed them; within a kind
  // the lines are in feed order.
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

base::Result<sourceFeedFetch> decodeFeedDocument(feedDocumentRead read) {
  const boost::json::value& document = read.document;
  feedAppsMember& apps = read.apps;
  feedIndex index;
  if (!document.is_object() && !document.is_null()) {
    return base::Fail(syncFormatError(std::string(kNotJSON)));
  }
  if (!ReadFeedIndex(document, index)) return base::Fail(syncFormatError(std::string(kNotJSON)));
  using State = feedAppsMember::State;
  // Missing or null apps are reported before the mirrors are looked at, other faults of the apps
  // only after them. With a bad mirror as well, "apps": null gives the apps message, but "apps":
  // {} gives the mirror's.
  if (apps.state == State::Absent || apps.state == State::Null) {
    return base::Fail(syncFormatError(std::string(kAppsNotArray)));
  }

  sourceFeedFetch out;
  out.mirrors = TRY(normalizeFeedMirrors(index.GitHubMirrors));
  // `failed` means that the array held an app of the wrong shape, which gets the same message as a
  // value that is no array.
  if (apps.state != State::Array || apps.failed) {
    return base::Fail(syncFormatError(std::string(kAppsNotArray)));
  }

  out.categories = normalizeSourceCategories(index.Categories);
  std::set<int64_t> category_ids;
  // The ids come from the normalized categories, the ones the fetch hands on, so an app cannot
  // keep a category that normalizing left out.
  for (const SourceCategoryDTO& c : out.categories) category_ids.insert(c.ID);
  out.announcements = normalizeSourceAnnouncements(index.Announcements);
  // The single announcement counts only when the list is empty after normalizing; otherwise it is
  // ignored.
  if (out.announcements.empty())
    out.announcements = normalizeSourceAnnouncements({index.Announcement});
  out.ads = normalizeSourceAds(index.Ads);

  // The cache keeps one row per package id: a catalogue that repeats one cannot be stored, and
  // says so here, where the failure is recorded on the source, instead of failing every save.
  if (auto repeated = TRY(repeatedFeedPackageID(apps))) {
    return base::Fail(syncFormatError("Source feed lists package id " + base::Quote(*repeated) +
                                      " more than once"));
  }
  // Moved only now, because the repeat check above still reads the spool through this list.
  out.apps = std::move(apps.apps);
  // Nothing is rewritten in the spool: the ids are kept with the list and applied each time its
  // apps are read.
  out.apps.KeepCategories(std::move(category_ids));

  out.clientPolicy = normalizeSourceClientPolicy(index.Site.ClientPolicy.MinVersion,
                                                 index.Site.ClientPolicy.Message);
  out.invalidCodes = normalizeGroupCodes(index.InvalidGroupCodes);
  // The groups go out as they were read, unlike the invalid codes, which are normalized first.
  out.groups = std::move(index.Groups);
  out.chatAvailable = index.Site.Chat.Enabled;
  return out;
}

}  // namespace clientserver
