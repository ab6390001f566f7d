// Update candidates: eligibility of a full run, resolution of requested candidates against the
// user's cached apps, the cached versions and the default mirror of an update.
#include "clientserver/installs/update_candidates.hpp"

#include <gtest/gtest.h>

#include "clientserver/test_server.hpp"
#include "ent/client.hpp"

namespace clientserver {
namespace {

using catalogmeta::VersionDTO;

// Checks the update-candidate functions at two levels. The plain tests build installed lists and
// cached apps in memory with the helpers below and pass them straight to eligibleUpdates, the
// cached-version lookups and defaultUpdateMirrorID. ResolveTest stores sources and apps in a
// database first, because resolveRequestedUpdateCandidates looks them up by user. Table rows
// compare results flattened to strings, so one row pins both the content and the order. The
// helpers fill in a usable download URL and a 64-character checksum, so a row states only what
// matters to it.
VersionDTO Version(std::string v, std::string url = "https://dl.example/p.qvb") {
  VersionDTO d;
  d.Version = std::move(v);
  d.DownloadURL = std::move(url);
  d.SHA256 = std::string(64, 'a');
  return d;
}

// Builds a cached app without a database. The source id is fixed at 1 and the name repeats the
// package id, so rows may differ in id, package, versions and protection alone.
ent::ClientSourceApp App(int64_t id, std::string pkg, std::optional<VersionDTO> latest,
                         bool protected_app = false, std::vector<VersionDTO> versions = {}) {
  ent::ClientSourceApp a;
  a.ID = id;
  a.SourceID = 1;
  a.PackageID = std::move(pkg);
  // Copies from the field and not from pkg, which has been moved from by now.
  a.Name = a.PackageID;
  a.InstallProtected = protected_app;
  // Without a latest version the JSON field keeps its default instead of holding an encoded empty
  // version. The "no latest version" row depends on that.
  if (latest) a.LatestVersionJSON = catalogmeta::EncodeVersionDTO(*latest);
  if (!versions.empty()) a.VersionsJSON = catalogmeta::EncodeVersionDTOs(versions);
  return a;
}

InstalledApplicationDTO Installed(std::string id, std::string version) {
  return InstalledApplicationDTO{.AppID = std::move(id), .Version = std::move(version)};
}

// Flattens each candidate to "id:package:installed->target", such as "1:p:1.9->1.10". The order is
// kept and nothing is trimmed, so an installed version reported as " 1.0 " shows its blanks in the
// expected text.
std::vector<std::string> Summary(const eligibleUpdatesResult& r) {
  std::vector<std::string> out;
  for (const auto& c : r.candidates) {
    out.push_back(std::to_string(c.App.ID) + ":" + c.PackageID + ":" + c.InstalledVersion + "->" +
                  c.Version.Version);
  }
  return out;
}

TEST(EligibleUpdatesTest, Table) {
  struct Case {
    std::string name;
    std::vector<InstalledApplicationDTO> installed;
    std::vector<ent::ClientSourceApp> apps;
    std::unordered_set<std::string> disabled;
    std::vector<std::string> want;
    // Last and defaulted, so that rows without a protected update can leave it out. Such a row
    // still asserts a count of 0.
    int64_t password = 0;
  } cases[] = {
      {"package ids match trimmed and case-folded; the catalogue's spelling is kept",
       {Installed("Org.Example.Notes", "1.0")},
       {App(1, " org.example.notes ", Version("1.1"))},
       {},
       {"1:org.example.notes:1.0->1.1"}},
      {"installed version kept as reported",
       {Installed("p", " 1.0 ")},
       {App(1, "p", Version("1.1"))},
       {},
       {"1:p: 1.0 ->1.1"}},
      {"blank installed version", {Installed("p", "  ")}, {App(1, "p", Version("2"))}, {}, {}},
      {"not installed", {Installed("q", "1")}, {App(1, "p", Version("2"))}, {}, {}},
      {"no latest version", {Installed("p", "1")}, {App(1, "p", std::nullopt)}, {}, {}},
      {"latest without a download URL, even with a downloadable list entry",
       {Installed("p", "1")},
       {App(1, "p", Version("2", " "), false, {Version("2")})},
       {},
       {}},
      {"pre-release equals its release",
       {Installed("p", "2.0.0-rc.1")},
       {App(1, "p", Version("2.0.0"))},
       {},
       {}},
      {"1.9 to 1.10",
       {Installed("p", "1.9")},
       {App(1, "p", Version("1.10"))},
       {},
       {"1:p:1.9->1.10"}},
      {"1.10 is newer than 1.9a: runs of digits by value",
       {Installed("p", "1.10")},
       {App(1, "p", Version("1.9a"))},
       {},
       {}},
      {"build9 to build10",
       {Installed("p", "build9")},
       {App(1, "p", Version("build10"))},
       {},
       {"1:p:build9->build10"}},
      {"switched off whatever the spelling",
       {Installed("org.example.notes", "1")},
       {App(1, " ORG.example.Notes", Version("2"))},
       {"org.example.notes"},
       {}},
      {"three newer, one protected",
       {Installed("a", "1"), Installed("b", "1"), Installed("c", "1")},
       {App(1, "a", Version("2")), App(2, "b", Version("2"), true), App(3, "c", Version("2"))},
       {},
       {"1:a:1->2", "3:c:1->2"},
       1},
      {"only a protected one", {Installed("a", "1")}, {App(1, "a", Version("2"), true)}, {}, {}, 1},
      {"a later installed entry replaces an earlier one",
       {Installed("p", "1"), Installed("P", "3")},
       {App(1, "p", Version("2"))},
       {},
       {}},
      // Two sources carrying one package: only the highest version is installed.
      {"one package from two sources: the higher version wins",
       {Installed("p", "1.0")},
       {App(1, "p", Version("1.5")), App(2, "P", Version("2.0")), App(3, "x", std::nullopt)},
       {},
       {"2:P:1.0->2.0"}},
      {"one package from two sources: the first of equal versions",
       {Installed("p", "1.0"), Installed("q", "1")},
       {App(1, "p", Version("v2")), App(2, "q", Version("2")), App(3, "p", Version("2.0"))},
       {},
       {"1:p:1.0->v2", "2:q:1->2"}},
  };
  for (const Case& c : cases) {
    // A protected app with a newer version is counted instead of listed. With a, b and c installed
    // at 1, 2 cached for each and b protected, the candidates are a and c and the count is 1.
    auto got = eligibleUpdates(c.installed, c.apps, c.disabled);
    EXPECT_EQ(Summary(got), c.want) << c.name;
    EXPECT_EQ(got.passwordRequired, c.password) << c.name;
  }
}

TEST(CachedVersionTest, LatestThenTheList) {
  // Version 2.0 is cached twice under different URLs, as the latest and as a list entry, so the
  // URL of the result tells which copy was returned. Version 1.5 is also listed twice, first
  // without a URL.
  auto app = App(
      1, "p", Version("2.0"), false,
      {Version("2.0", "https://other/p.qvb"), Version("1.5", ""), Version("1.5"), Version("1.0")});
  // The requested version matches after trimming, and the latest wins over the list entry of the
  // same version.
  EXPECT_EQ(cachedUpdateVersion(&app, " 2.0 ")->DownloadURL, "https://dl.example/p.qvb");
  EXPECT_EQ(cachedUpdateVersion(&app, "1.5")->DownloadURL, "https://dl.example/p.qvb")
      << "an entry without a download URL is passed over";
  EXPECT_TRUE(cachedUpdateVersion(&app, "1.0"));
  EXPECT_FALSE(cachedUpdateVersion(&app, "3.0"));
  // A blank version or a null app gives no result; neither may be dereferenced or matched against
  // an entry.
  EXPECT_FALSE(cachedUpdateVersion(&app, "  "));
  EXPECT_FALSE(cachedUpdateVersion(nullptr, "2.0"));

  // The latest matches 2.0 but has no URL. The answer is empty although the list holds a
  // downloadable 2.0, so a match on the latest settles the lookup.
  auto no_url = App(1, "p", Version("2.0", ""), false, {Version("2.0")});
  EXPECT_FALSE(cachedUpdateVersion(&no_url, "2.0")) << "the list is not searched for the latest";

  ent::ClientSourceApp broken = App(1, "p", std::nullopt);
  // One field is not JSON at all, the other is valid JSON whose elements are not version objects.
  // Both must read as "nothing cached" and not raise an error.
  broken.LatestVersionJSON = "{not json";
  broken.VersionsJSON = "[1,2]";
  EXPECT_FALSE(cachedLatestVersion(&broken));
  EXPECT_FALSE(cachedUpdateVersion(&broken, "1"));
}

// The upstream URL decides when it is not blank, otherwise the download URL does, trimmed. In the
// first row the CDN download alone would give no mirror, but the raw upstream selects "ghm_raw". A
// host that is neither kind gives an empty id.
TEST(DefaultUpdateMirrorTest, ByTheKindOfTheUpstreamURL) {
  ent::ClientSource src;
  src.DefaultDownloadMirrorID = "ghm_download";
  src.DefaultRawMirrorID = "ghm_raw";
  struct Case {
    std::string upstream, download, want;
  } cases[] = {
      {"https://raw.githubusercontent.com/o/r/main/p.qvb", "https://cdn.example/p.qvb", "ghm_raw"},
      {"", "https://github.com/o/r/releases/download/v1/p.qvb", "ghm_download"},
      {" ", " https://raw.githubusercontent.com/o/r/p.qvb ", "ghm_raw"},
      {"", "https://cdn.example/p.qvb", ""},
  };
  for (const Case& c : cases) {
    VersionDTO v = Version("1", c.download);
    v.UpstreamDownloadURL = c.upstream;
    EXPECT_EQ(defaultUpdateMirrorID(src, v), c.want) << c.upstream << " " << c.download;
  }
}

// Resolution reads the user's cached apps from a real database.
class ResolveTest : public testing::InProcessServerTest {
 protected:
  // The base set-up runs first because Source() works through the server and context of the base
  // fixture. Alice gets two sources so that a candidate can name the wrong one of her own; bob's
  // source stands for another user's data.
  void SetUp() override {
    InProcessServerTest::SetUp();
    mine_ = Source("alice");
    other_ = Source("alice");
    foreign_ = Source("bob");
  }
  int64_t Source(const std::string& user) {
    // The counter gives each source its own URL, ending in /1, /2 and /3 for the three made in
    // SetUp.
    auto src = s_->db->ClientSource()
                   .Create()
                   .SetUserID(user)
                   .SetName("S")
                   .SetURL("https://s.example/" + std::to_string(++sources_))
                   .Save(ctx_);
    EXPECT_TRUE(src) << src.error().message();
    // A failed save is recorded by the expectation but does not stop the test; the caller then
    // gets id 0.
    return src ? src->ID : 0;
  }
  // The stored counterpart of App(): the database assigns the id, which is returned for use in
  // candidates. An empty version list is stored as an empty string.
  int64_t Cached(int64_t source, const std::string& pkg, const VersionDTO& latest,
                 bool protected_app = false, std::vector<VersionDTO> versions = {}) {
    auto a = s_->db->ClientSourceApp()
                 .Create()
                 .SetSourceID(source)
                 .SetPackageID(pkg)
                 .SetName(pkg)
                 .SetSlug(pkg)
                 .SetInstallProtected(protected_app)
                 .SetLatestVersionJSON(catalogmeta::EncodeVersionDTO(latest))
                 .SetVersionsJSON(versions.empty() ? "" : catalogmeta::EncodeVersionDTOs(versions))
                 .Save(ctx_);
    EXPECT_TRUE(a) << a.error().message();
    return a ? a->ID : 0;
  }

  int sources_ = 0;
  int64_t mine_ = 0, other_ = 0, foreign_ = 0;
};

TEST_F(ResolveTest, EntriesThatDoNotHoldAreDropped) {
  // These four apps each serve one reason to drop a candidate: notes is the valid base that rows
  // spoil field by field, locked is protected, theirs belongs to bob, and no_url has a latest
  // version without a URL although its list has one.
  int64_t notes =
      Cached(mine_, "org.example.notes", Version("2.0"), false, {Version("2.0"), Version("1.5")});
  int64_t locked = Cached(mine_, "locked", Version("2.0"), true);
  int64_t theirs = Cached(foreign_, "theirs", Version("2.0"));
  int64_t no_url = Cached(other_, "nourl", Version("2.0", ""), false, {Version("2.0")});
  // Everything is reported as installed at 1.0, bob's app included, so those rows cannot be
  // dropped merely for a missing installation.
  std::vector<InstalledApplicationDTO> installed = {
      Installed("ORG.EXAMPLE.NOTES", "1.0"), Installed("locked", "1.0"), Installed("theirs", "1.0"),
      Installed("nourl", "1.0")};
  struct Case {
    std::string name;
    // Each entry gives app id, source id, package id, installed version and target version, in
    // that order.
    std::vector<UpdateQueueCandidateDTO> requested;
    std::vector<std::string> want;  // app id, package id, version
  } cases[] = {
      {"resolves to the latest",
       {{notes, mine_, "org.example.notes", "1.0", "2.0"}},
       {std::to_string(notes) + ":org.example.notes:2.0"}},
      {"resolves to an older list entry",
       {{notes, mine_, "Org.Example.Notes", " 1.0 ", "1.5"}},
       {std::to_string(notes) + ":org.example.notes:1.5"}},
      {"installed version changed", {{notes, mine_, "org.example.notes", "0.9", "2.0"}}, {}},
      {"target not newer", {{notes, mine_, "org.example.notes", "1.0", "1.0"}}, {}},
      {"target not cached", {{notes, mine_, "org.example.notes", "1.0", "1.7"}}, {}},
      {"another source", {{notes, other_, "org.example.notes", "1.0", "2.0"}}, {}},
      {"another package", {{notes, mine_, "org.example.other", "1.0", "2.0"}}, {}},
      {"another user's app", {{theirs, foreign_, "theirs", "1.0", "2.0"}}, {}},
      {"install-protected", {{locked, mine_, "locked", "1.0", "2.0"}}, {}},
      {"latest without a download URL", {{no_url, other_, "nourl", "1.0", "2.0"}}, {}},
      {"incomplete", {{0, mine_, "org.example.notes", "1.0", "2.0"}}, {}},
      {"the highest that resolves per package, named lower first",
       {{notes, mine_, "org.example.notes", "9.9", "2.0"},
        {notes, mine_, "ORG.example.notes", "1.0", "1.5"},
        {notes, mine_, "org.example.notes", "1.0", "2.0"}},
       {std::to_string(notes) + ":org.example.notes:2.0"}},
      {"the highest that resolves per package, named higher first",
       {{notes, mine_, "org.example.notes", "1.0", "2.0"},
        {notes, mine_, "org.example.notes", "1.0", "1.5"}},
       {std::to_string(notes) + ":org.example.notes:2.0"}},
      {"the first of equal targets",
       {{notes, mine_, "org.example.notes", "1.0", "1.5"},
        {notes, mine_, "Org.Example.Notes", "1.0", "1.5"}},
       {std::to_string(notes) + ":org.example.notes:1.5"}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    // A candidate that does not hold is left out without an error, so the call must succeed on
    // every row, including those that expect nothing. In the "named lower first" row the entry
    // claiming 9.9 is dropped because 1.0 is installed; 1.5 and 2.0 both resolve and 2.0 is kept.
    auto got = resolveRequestedUpdateCandidates(*s_, ctx_, "alice", installed, c.requested);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    std::vector<std::string> summary;
    for (const auto& cand : *got) {
      // The package id comes out in the catalogue's spelling: a request for "Org.Example.Notes" is
      // expected back as "org.example.notes".
      summary.push_back(std::to_string(cand.App.ID) + ":" + cand.PackageID + ":" +
                        cand.Version.Version);
      // The edge getter succeeds only if the source was loaded together with the app, so a
      // candidate must arrive with its source attached.
      EXPECT_TRUE(cand.App.Edges.SourceOrErr()) << c.name << ": source loaded";
    }
    EXPECT_EQ(summary, c.want) << c.name;
  }
}

}  // namespace
}  // namespace clientserver
