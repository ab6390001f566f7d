/*
 * Reads the apps of a catalogue document from parsed JSON into feedApp values. ReadFeedApps reads
 * each array item with ReadFeedApp, which in turn hands screenshots and versions to their own
 * readers, and the first app that fails ends the whole read. FeedAppShape names the same keys as
 * ReadFeedApp for a parser that may skip other members, so a key added to the reader must be added
 * to the shape as well, or its value may not arrive.
 */
#include "catalogmeta/feed_app.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "base/try.hpp"
#include "jsonx/object_reader.hpp"

namespace catalogmeta {

base::Status ReadFeedApp(const boost::json::value& v, feedApp& out) {
  using boost::json::value;
  jsonx::ObjectReader rd(v, jsonx::UnknownMembers::Ignore);
  rd.Field("id", out.ID)
      .Field("packageId", out.PackageID)
      .Field("name", out.Name)
      .Field("nameI18n", out.NameI18n)
      .Field("slug", out.Slug)
      .Field("summary", out.Summary)
      .Field("summaryI18n", out.SummaryI18n)
      .Field("updatedAt", out.UpdatedAt)
      .Field("descriptionI18n", out.DescriptionI18n)
      .Field("author", out.Author)
      .Field("homepage", out.Homepage)
      .Field("license", out.License)
      .Field("minOSVersion", out.MinOSVersion)
      .Field("categoryId", out.CategoryID)
      .Field("category", out.Category)
      .Field("categoryI18n", out.CategoryI18n)
      .Field("iconUrl", out.IconURL)
      .Field("installProtected", out.InstallProtected)
      .Field("commentsEnabled", out.CommentsEnabled)
      .Field("outdatedMarks", out.OutdatedMarks)
      .Custom("screenshots", [&out](const value& s) { return ReadScreenshots(s, out.Screenshots); })
      .Custom("latestVersion",
              [&out](const value& l) -> base::Status {
                if (l.is_null()) {
                  out.LatestVersion.reset();
                  return base::Ok();
                }
                // The version is read into a local first, so a failed read leaves LatestVersion as
                // it was. TRY returns from this lambda only; rd.Finish() reports the failure to
                // the caller of ReadFeedApp.
                VersionDTO d;
                TRY(ReadVersionDTO(l, d));
                out.LatestVersion = std::move(d);
                return base::Ok();
              })
      .Custom("versions", [&out](const value& s) { return ReadVersionDTOs(s, out.Versions); });
  return rd.Finish();
}

const jsonx::Shape& FeedAppShape() {
  using jsonx::Shape;
  static const Shape* s = jsonx::ScalarShape();
  // The record below is given the addresses of these shapes, so they are static too and are set up
  // before it.
  static const Shape text = Shape::Map(s);
  static const Shape screenshots = Shape::List(&ScreenshotShape());
  static const Shape versions = Shape::List(&VersionDTOShape());
  static const Shape shape = Shape::Record({
      {"id", s},
      {"packageId", s},
      {"name", s},
      {"nameI18n", &text},
      {"slug", s},
      {"summary", s},
      {"summaryI18n", &text},
      {"updatedAt", s},
      {"descriptionI18n", &text},
      {"author", s},
      {"homepage", s},
      {"license", s},
      {"minOSVersion", s},
      {"categoryId", s},
      {"category", s},
      {"categoryI18n", &text},
      {"iconUrl", s},
      {"installProtected", s},
      {"commentsEnabled", s},
      {"outdatedMarks", s},
      {"screenshots", &screenshots},
      {"latestVersion", &VersionDTOShape()},
      {"versions", &versions},
  });
  return shape;
}

base::Status ReadFeedApps(const boost::json::value& v, std::vector<feedApp>& out) {
  if (!v.is_array()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "cannot read " + std::string(jsonx::KindName(v)) + " as apps");
  }
  const auto& arr = v.get_array();
  // The apps are read into a separate vector, so out keeps its old content unless every item
  // succeeds. Null was already refused above, unlike in ReadScreenshots, where it means an empty
  // list.
  std::vector<feedApp> apps(arr.size());
  for (size_t i = 0; i < arr.size(); ++i) TRY(ReadFeedApp(arr[i], apps[i]));
  out = std::move(apps);
  return base::Ok();
}

}  // namespace catalogmeta
