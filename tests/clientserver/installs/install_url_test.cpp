// The pure steps of an install: the version choice, the download URL with mirrors and group
// codes, the install password and where it may go, and the package checks.
#include <gtest/gtest.h>

#include <memory>

#include "clientserver/apps/source_app_dto.hpp"
#include "clientserver/installs/install_api.hpp"
#include "mirror/mirror.hpp"
#include "support/shared_cases.hpp"

namespace clientserver {
namespace {

using catalogmeta::VersionDTO;

VersionDTO Version(std::string v, std::string url = "https://dl.example/p.qvb",
                   std::string upstream = "") {
  VersionDTO d;
  d.Version = std::move(v);
  d.DownloadURL = std::move(url);
  d.UpstreamDownloadURL = std::move(upstream);
  d.SHA256 = std::string(64, 'a');
  return d;
}

TEST(SelectInstallVersionTest, Table) {
  SourceAppDTO app;
  app.LatestVersion = Version("2.0");
  app.Versions = {Version("1.0", "https://dl.example/first"), Version(" 1.5"),
                  Version("1.0", "https://dl.example/second")};
  SourceAppDTO bare;  // no latest version, no list
  struct Case {
    std::string name;
    const SourceAppDTO* app;
    std::string requested;
    std::optional<std::string> want_url;  // of the chosen version
    bool none = false;                    // chosen: no version
    bool error = false;
  } cases[] = {
      {"blank: the latest", &app, "  ", "https://dl.example/p.qvb"},
      {"first exact match in stored order", &app, "1.0", "https://dl.example/first"},
      {"exact text, blanks kept", &app, " 1.5", "https://dl.example/p.qvb"},
      {"latest by its text though unlisted", &app, "2.0", "https://dl.example/p.qvb"},
      {"not offered", &app, "3.0", std::nullopt, false, true},
      {"no blank-free match", &app, "1.5", std::nullopt, false, true},
      {"blank without a latest version", &bare, "", std::nullopt, true},
      {"any version of an app without versions", &bare, "1.0", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    auto got = selectInstallVersion(c.requested, *c.app);
    ASSERT_EQ(got.has_value(), !c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(got.error().message(), "requested version is not available from this source");
      continue;
    }
    ASSERT_EQ(got->has_value(), !c.none) << c.name;
    if (!c.none) {
      EXPECT_EQ((*got)->DownloadURL, *c.want_url) << c.name;
    }
  }
}

ent::ClientSourceApp AppOf(std::shared_ptr<ent::ClientSource> source) {
  ent::ClientSourceApp a;
  a.ID = 7;
  a.SourceID = 3;
  a.Edges.Source = std::move(source);
  return a;
}

TEST(InstallDownloadURLTest, Table) {
  const std::string dl_mirror = "https://mirror.example/gh";
  const std::string raw_mirror = "https://raw-mirror.example";
  auto source = std::make_shared<ent::ClientSource>();
  source->URL = "https://store.example/source/v2/index.json";
  source->GroupCodesJSON = R"(["BETA42"])";
  source->MirrorsJSON = mirror::EncodeEntries({
      {mirror::ID("download", dl_mirror), "download", "Gh", dl_mirror},
      {mirror::ID("raw", raw_mirror), "raw", "Raw", raw_mirror},
  });
  const std::string dl_id = mirror::ID("download", dl_mirror);
  const std::string raw_id = mirror::ID("raw", raw_mirror);
  const std::string release = "https://github.com/o/r/releases/download/v1/p.qvb";
  struct Case {
    std::string name;
    VersionDTO version;
    std::string mirror_id;
    std::string want;  // URL, or the error text
    bool error = false;
  } cases[] = {
      {"no mirror: the stored download URL with the group codes, query sorted",
       Version("1", "https://dl.example/p.qvb?z=1&a=2", release), "",
       "https://dl.example/p.qvb?a=2&groupCodes=BETA42&z=1"},
      {"blank mirror id never rewrites", Version("1", release), "  ",
       release + "?groupCodes=BETA42"},
      {"the upstream URL through the mirror", Version("1", "https://dl.example/p.qvb", release),
       " " + dl_id + " ", dl_mirror + "/" + release + "?groupCodes=BETA42"},
      {"the download URL when there is no upstream URL", Version("1", release), dl_id,
       dl_mirror + "/" + release + "?groupCodes=BETA42"},
      {"not a code-host URL", Version("1", "https://dl.example/p.qvb"), dl_id,
       "selected mirror can only be used with GitHub downloads", true},
      {"unknown mirror", Version("1", release), "ghm_000000000000",
       "selected mirror is not available for this download", true},
      {"raw mirror for a release download", Version("1", release), raw_id,
       "selected mirror is not available for this download", true},
  };
  for (const Case& c : cases) {
    auto got =
        installDownloadURL(AppOf(source), c.version, InstallRequestDTO{.MirrorID = c.mirror_id});
    ASSERT_EQ(got.has_value(), !c.error) << c.name;
    EXPECT_EQ(c.error ? got.error().message() : *got, c.want) << c.name;
  }
  auto unloaded = installDownloadURL(AppOf(nullptr), Version("1"), {});
  ASSERT_FALSE(unloaded);
  EXPECT_EQ(unloaded.error().message(), "source was not loaded");
}

// The mirror kind that a version's download calls for, in the table the web client reads too
// (it offers the source's mirrors of that kind): a mirror of that kind rewrites the download, one
// of the other kind is not available for it, and without a kind no mirror is.
TEST(InstallDownloadURLTest, DownloadKindSharedWithTheWebClient) {
  const std::string dl_mirror = "https://mirror.example/gh";
  const std::string raw_mirror = "https://raw-mirror.example";
  auto source = std::make_shared<ent::ClientSource>();
  source->MirrorsJSON = mirror::EncodeEntries({
      {mirror::ID("download", dl_mirror), "download", "Gh", dl_mirror},
      {mirror::ID("raw", raw_mirror), "raw", "Raw", raw_mirror},
  });
  const std::pair<std::string, std::string> mirrors[] = {
      {"download", mirror::ID("download", dl_mirror)}, {"raw", mirror::ID("raw", raw_mirror)}};
  boost::json::array cases = testsupport::SharedCases("download-kind.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const boost::json::object& o = c.as_object();
    SCOPED_TRACE(std::string(o.at("name").as_string()));
    VersionDTO v = Version("1", std::string(o.at("downloadUrl").as_string()));
    if (o.contains("upstreamDownloadUrl")) {
      v.UpstreamDownloadURL = std::string(o.at("upstreamDownloadUrl").as_string());
    }
    std::string kind(o.at("kind").as_string());
    for (const auto& [mirror_kind, id] : mirrors) {
      auto got = installDownloadURL(AppOf(source), v, InstallRequestDTO{.MirrorID = id});
      if (mirror_kind == kind) {
        EXPECT_TRUE(got) << mirror_kind << ": " << (got ? "" : got.error().message());
        continue;
      }
      ASSERT_FALSE(got) << mirror_kind << " mirror gave " << *got;
      EXPECT_EQ(got.error().message(),
                kind.empty() ? "selected mirror can only be used with GitHub downloads"
                             : "selected mirror is not available for this download")
          << mirror_kind;
    }
  }
}

TEST(InstallPasswordTest, AddedToParsedAndUnparsedURLs) {
  EXPECT_EQ(withInstallPassword("https://s.example/p?b=1&a=2", ""), "https://s.example/p?b=1&a=2");
  EXPECT_EQ(withInstallPassword("https://s.example/p?installPassword=old&b=1", "n&w pw"),
            "https://s.example/p?b=1&installPassword=n%26w+pw");
  EXPECT_EQ(withInstallPassword("https://s.example/p?groupCodes=A", "   "),
            "https://s.example/p?groupCodes=A&installPassword=+++");
  EXPECT_EQ(withInstallPassword("::not a url", "p w"), "::not a url?installPassword=p+w");
  EXPECT_EQ(withInstallPassword("::not a url?x", "p"), "::not a url?x&installPassword=p");
}

TEST(InstallPasswordTest, OnlyToTheSourcesOwnSchemeHostAndPort) {
  const std::string source = "https://Store.Example:8443/source/v2/index.json";
  struct Case {
    std::string url;
    bool gets_password;
  } cases[] = {
      {"https://store.example:8443/files/p.qvb", true},
      {"HTTPS://STORE.EXAMPLE:8443/files/p.qvb?a=1", true},
      {"https://store.example/files/p.qvb", false},      // another port
      {"http://store.example:8443/files/p.qvb", false},  // another scheme
      {"https://mirror.example:8443/p.qvb", false},      // another host
      {"https://store.example.evil:8443/p.qvb", false},  // a look-alike host
      {"https://store.example:8443@evil.example/p", false},
      {"/files/p.qvb", false},  // relative: not what the platform could fetch from the source
      {"::not a url", false},
  };
  for (const Case& c : cases) {
    std::string got = withSourceInstallPassword(c.url, source, "secret");
    EXPECT_EQ(got.find("installPassword=secret") != std::string::npos, c.gets_password) << c.url;
    if (!c.gets_password) {
      EXPECT_EQ(got, c.url);
    }
  }
  // The port is the effective one: written or not, 443 is https's own.
  const std::string plain_source = "https://store.example/source/v2/index.json";
  for (std::string url : {"https://store.example:443/p.qvb", "https://store.example/p.qvb"}) {
    EXPECT_NE(withSourceInstallPassword(url, plain_source, "secret").find("installPassword"),
              std::string::npos)
        << url;
    EXPECT_NE(withSourceInstallPassword(url, "HTTPS://store.example:443/", "secret")
                  .find("installPassword"),
              std::string::npos)
        << url;
  }
  EXPECT_EQ(withSourceInstallPassword("https://store.example:80/p.qvb", plain_source, "secret"),
            "https://store.example:80/p.qvb");
}

TEST(CheckInstallablePackageTest, Table) {
  struct Case {
    std::string sha256, url, error;  // error empty: accepted
  } cases[] = {
      {std::string(64, 'a'), "https://dl.example/p", ""},
      {std::string(32, 'A') + std::string(32, '9'), "HTTP://dl.example/p", ""},
      {"", "https://dl.example/p", "version has no valid SHA-256 checksum"},
      {std::string(63, 'a'), "https://dl.example/p", "version has no valid SHA-256 checksum"},
      {std::string(65, 'a'), "https://dl.example/p", "version has no valid SHA-256 checksum"},
      {std::string(63, 'a') + "g", "https://dl.example/p", "version has no valid SHA-256 checksum"},
      {" " + std::string(64, 'a'), "https://dl.example/p", "version has no valid SHA-256 checksum"},
      {std::string(64, 'a'), "ftp://dl.example/p", "download URL must use http or https"},
      {std::string(64, 'a'), "file:///etc/passwd", "download URL must use http or https"},
      {std::string(64, 'a'), "/relative/p", "download URL must use http or https"},
  };
  for (const Case& c : cases) {
    VersionDTO v = Version("1", c.url);
    v.SHA256 = c.sha256;
    auto st = checkInstallablePackage(v, c.url);
    EXPECT_EQ(st.has_value(), c.error.empty()) << c.sha256 << " " << c.url;
    if (!st) {
      EXPECT_EQ(st.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace clientserver
