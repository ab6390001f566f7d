// The catalogue side of the suites that install: a user's source with a group code and a mirror,
// its cached apps, and the history rows and platform installs that the service left.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogmeta/version.hpp"
#include "clientserver/installs/installs_suite.hpp"
#include "mirror/mirror.hpp"

namespace installs_test {

using catalogmeta::VersionDTO;

// 64 characters, the length of a SHA-256 digest in hex.
inline const std::string kSum = std::string(64, 'c');
inline const std::string kRelease = "https://github.com/o/r/releases/download/v2/notes.qvb";
inline const std::string kMirror = "https://mirror.example/gh";

inline VersionDTO Version(std::string v, std::string url, std::string sha = kSum,
                          std::string upstream = "") {
  VersionDTO d;
  d.Version = std::move(v);
  d.DownloadURL = std::move(url);
  d.UpstreamDownloadURL = std::move(upstream);
  d.SHA256 = std::move(sha);
  return d;
}

// History fills this by position, so the order of the fields must match there. Eight of them are
// strings, and a swap of two would still compile. The ids are optional because a row may lack
// them.
struct HistoryRow {
  std::string result, version, url, sha256, error, package, name, source;
  std::optional<int64_t> source_id, app_id;
};

// Sources, cached apps and history rows of the suites that install.
class CatalogueSuite : public InstallsSuite {
 protected:
  // A source of the user on https://store.example:8443 with group code "BETA42" and one download
  // mirror.
  static int64_t Source(const std::string& user,
                        std::string url = "https://store.example:8443/source/v2/index.json") {
    // mirror::ID is given the same kind and URL that the entry holds, so a change to one must be
    // made to both.
    auto src = db().ClientSource()
                   .Create()
                   .SetUserID(user)
                   .SetName("Main store")
                   .SetURL(url)
                   .SetGroupCodesJSON(R"(["BETA42"])")
                   .SetMirrorsJSON(mirror::EncodeEntries(
                       {{mirror::ID("download", kMirror), "download", "Gh", kMirror}}))
                   .Save(ctx());
    // EXPECT, since ASSERT returns without a value and does not compile in a function that returns
    // one.
    EXPECT_TRUE(src) << src.error().message();
    return src->ID;
  }
  // The package id is "org.example.app<n>" unless given.
  static int64_t App(int64_t source, std::optional<VersionDTO> latest,
                     std::vector<VersionDTO> versions = {}, std::string pkg = "",
                     std::string name = "Notes", bool install_protected = false) {
    // Counted before use, so the first app is org.example.app1 with slug notes-1. The counter is
    // not reset between tests, so the numbers depend on what ran before; a test that needs a known
    // package id passes pkg.
    ++apps_made_;
    if (pkg.empty()) pkg = "org.example.app" + std::to_string(apps_made_);
    auto c = db().ClientSourceApp()
                 .Create()
                 .SetSourceID(source)
                 .SetPackageID(pkg)
                 .SetName(name)
                 .SetInstallProtected(install_protected)
                 .SetSlug("notes-" + std::to_string(apps_made_));
    // Without a latest version or a version list the setter is not called, which differs from
    // storing empty JSON.
    if (latest) c.SetLatestVersionJSON(catalogmeta::EncodeVersionDTO(*latest));
    if (!versions.empty()) c.SetVersionsJSON(catalogmeta::EncodeVersionDTOs(versions));
    auto app = c.Save(ctx());
    EXPECT_TRUE(app) << app.error().message();
    return app->ID;
  }
  static inline int apps_made_ = 0;
  static std::vector<HistoryRow> History(const std::string& user) {
    // Ordered by id, so that a test can address the rows by position.
    auto rows = db().ClientInstallHistory()
                    .Query()
                    .Where(ent::clientinstallhistory::UserIDEQ(user))
                    .Order(ent::Asc(ent::clientinstallhistory::FieldID))
                    .All(ctx());
    EXPECT_TRUE(rows);
    std::vector<HistoryRow> out;
    for (const auto& r : *rows) {
      out.push_back({r.Result, r.Version, r.DownloadURL, r.Sha256, r.Error, r.PackageID, r.AppName,
                     r.SourceName, r.SourceID, r.SourceAppID});
    }
    return out;
  }
  // The text in more goes in as it is and must bring its own comma: Body(7, ",\"k\":1") gives
  // {"appId":7,"k":1}.
  static std::string Body(int64_t app, std::string more = "") {
    return "{\"appId\":" + std::to_string(app) + more + "}";
  }
  static std::vector<testsupport::PMCall> Installs() {
    std::vector<testsupport::PMCall> out;
    // Keeps the order of the calls and drops those of other methods, so that the size is the
    // number of installs asked for.
    for (auto& c : standin_->Calls()) {
      if (c.method == "InstallQVB") out.push_back(std::move(c));
    }
    return out;
  }
};

}  // namespace installs_test
