// The catalogue document reader and its normalisers: a body as a source serves it, read as it
// arrives within a bound (members nobody reads skipped unbuilt, apps spooled one by one) and
// normalised as a fetch does. A refused document is a "format"
// failure with a message; an accepted one keeps only complete apps with distinct package ids and
// known categories, mirrors rebuilt with their ids, and every stored form reads back as written.
#include <filesystem>
#include <set>

#include "base/strings.hpp"
#include "catalogmeta/localized_text.hpp"
#include "catalogmeta/screenshot.hpp"
#include "catalogmeta/version.hpp"
#include "clientserver/sync/cache_replace.hpp"
#include "clientserver/sync/feed_document.hpp"
#include "clientserver/sync/feed_reader.hpp"
#include "clientserver/sync/sync_error.hpp"
#include "fuzz/check.hpp"
#include "httpclient/reader.hpp"
#include "jsonx/lone_surrogates.hpp"
#include "jsonx/object_reader.hpp"
#include "jsonx/request_body.hpp"
#include "mirror/mirror.hpp"

namespace {

using namespace clientserver;

void CheckFailure(const base::Error& e) {
  const auto* s = e.As<sourceSyncError>();
  FUZZ_CHECK(s != nullptr);
  FUZZ_CHECK(s->code == "format");
  FUZZ_CHECK(s->status == 422);
  FUZZ_CHECK(!s->message.empty());
}

std::vector<feedApp> AppsOf(const sourceFeedFetch& f);

void CheckAccepted(sourceFeedFetch& f) {
  FUZZ_CHECK(!f.notModified);
  std::set<int64_t> categories;
  for (const auto& c : f.categories) FUZZ_CHECK(categories.insert(c.ID).second && c.ID > 0);
  // The stored metadata reads back as the normalised lists.
  FUZZ_CHECK(decodeSourceCategories(encodeSourceCategories(f.categories)).size() ==
             f.categories.size());
  FUZZ_CHECK(decodeSourceAnnouncements(encodeSourceAnnouncements(f.announcements)).size() ==
             f.announcements.size());
  FUZZ_CHECK(decodeSourceAds(encodeSourceAds(f.ads)).size() == f.ads.size());

  bool raw_seen = false;
  for (const mirror::Entry& m : f.mirrors) {
    FUZZ_CHECK(m.Kind == "download" || m.Kind == "raw");
    if (m.Kind == "raw") raw_seen = true;
    FUZZ_CHECK(m.Kind == "raw" || !raw_seen);  // every download entry first
    FUZZ_CHECK(m.ID == mirror::ID(m.Kind, m.URL));
    FUZZ_CHECK(mirror::Clean(m.URL) == m.URL);
    FUZZ_CHECK(!m.Name.empty() && base::Trim(m.Name) == m.Name);
    FUZZ_CHECK(mirror::Find(f.mirrors, m.ID).has_value());
  }
  auto stored = mirror::DecodeEntries(mirror::EncodeEntries(f.mirrors));
  FUZZ_CHECK(stored.size() == f.mirrors.size());

  std::set<std::string> packages;
  for (const feedApp& app : AppsOf(f)) {
    FUZZ_CHECK(!app.PackageID.empty() && base::Trim(app.PackageID) == app.PackageID);
    FUZZ_CHECK(!app.Name.empty() && !app.Slug.empty());
    FUZZ_CHECK(packages.insert(app.PackageID).second);
    FUZZ_CHECK(!app.CategoryID || categories.contains(*app.CategoryID));
    auto row = buildSourceAppCacheRow(app);
    FUZZ_CHECK(row.has_value());
    FUZZ_CHECK(catalogmeta::DecodeLocalizedText(row->NameI18nJSON) ==
               catalogmeta::CleanLocalizedText(app.NameI18n));
    FUZZ_CHECK(catalogmeta::DecodeScreenshots(row->ScreenshotsJSON).size() ==
               catalogmeta::CleanScreenshots(app.Screenshots).size());
    if (!row->VersionsJSON.empty()) {
      auto versions = catalogmeta::DecodeVersionDTOs(row->VersionsJSON);
      FUZZ_CHECK(versions.has_value());
      FUZZ_CHECK(catalogmeta::EncodeVersionDTOs(*versions) == row->VersionsJSON);
    }
    if (!row->LatestVersionJSON.empty()) {
      FUZZ_CHECK(catalogmeta::DecodeVersionDTO(row->LatestVersionJSON).has_value());
    }
    FUZZ_CHECK(row->UpdatedAt.offset == 0);
  }
}

// The kept apps, read back from the spool.
std::vector<feedApp> AppsOf(const sourceFeedFetch& f) {
  std::vector<feedApp> apps;
  auto st = f.apps.ForEach([&](feedApp& a) {
    apps.push_back(std::move(a));
    return base::Ok();
  });
  FUZZ_CHECK(st.has_value());
  return apps;
}

// The whole text parsed at once, its apps member taken as the document's reader takes it and
// its apps handed to the collector one by one: the reading on arrival must come to the same.
base::Result<sourceFeedFetch> DecodeWhole(std::string_view text,
                                          const std::shared_ptr<feedSpool>& spool) {
  jsonx::LoneSurrogateFilter surrogates;
  std::string filtered(surrogates.Feed(text));
  filtered += surrogates.Finish();
  boost::json::value whole = TRY(jsonx::ParseValue(filtered));
  const boost::json::value* apps = nullptr;
  if (whole.is_object()) {
    jsonx::ObjectReader rd(whole, jsonx::UnknownMembers::Ignore);
    rd.Custom("apps", [&](const boost::json::value& v) {
      apps = &v;
      return base::Ok();
    });
    (void)rd.Finish();
  }
  feedAppsCollector collector(spool);
  if (apps) {
    TRY(collector.StreamBegin("apps", apps->kind()));
    if (apps->is_array()) {
      for (const boost::json::value& e : apps->get_array()) {
        boost::json::value element = e;
        TRY(collector.StreamElement(element));
      }
      TRY(collector.StreamEnd());
    }
  }
  TRY(spool->Flush());
  return decodeFeedDocument(feedDocumentRead{std::move(whole), collector.Chosen()});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);
  // A spool for each reading, as each fetch has its own.
  auto spool = feedSpool::Create(std::filesystem::temp_directory_path());
  auto whole_spool = feedSpool::Create(std::filesystem::temp_directory_path());
  FUZZ_CHECK(spool.has_value() && whole_spool.has_value());
  httpclient::BytesReader body(text);
  // A small bound, so that the bound itself is reached too.
  auto doc = readFeedJSON(body, 1 << 16, *spool);
  auto direct =
      size <= (1 << 16) ? DecodeWhole(text, *whole_spool) : base::Result<sourceFeedFetch>();
  if (!doc) {
    FUZZ_CHECK(!doc.error().message().empty());
    FUZZ_CHECK(size > (1 << 16) || !direct);
    return 0;
  }
  auto fetched = decodeFeedDocument(std::move(*doc));
  FUZZ_CHECK(fetched.has_value() == direct.has_value());
  if (!fetched) {
    CheckFailure(fetched.error());
    FUZZ_CHECK(fetched.error().message() == direct.error().message());
    return 0;
  }
  std::vector<feedApp> streamed = AppsOf(*fetched), whole = AppsOf(*direct);
  FUZZ_CHECK(streamed.size() == whole.size());
  for (size_t i = 0; i < streamed.size(); ++i) {
    FUZZ_CHECK(streamed[i].PackageID == whole[i].PackageID);
    FUZZ_CHECK(buildSourceAppCacheRow(streamed[i])->VersionsJSON ==
               buildSourceAppCacheRow(whole[i])->VersionsJSON);
  }
  CheckAccepted(*fetched);
  return 0;
}
