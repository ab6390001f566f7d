// Icon materialisation of a catalogue save, against a real HTTP server standing in for the
// source: data URLs, same-origin fetches, URLs kept as given, and unchanged icons kept without a
// fetch.
#include "clientserver/assets/source_icons.hpp"

#include <gtest/gtest.h>

#include <map>

#include "assetdata/image_payload.hpp"
#include "assetdata/local_url.hpp"
#include "base/base64.hpp"
#include "base/sha256.hpp"
#include "clientserver/assets/asset_links.hpp"
#include "clientserver/assets/asset_lock.hpp"
#include "support/http_peer.hpp"
#include "support/images.hpp"
#include "tests/clientserver/assets/assets_fixture.hpp"

namespace clientserver {
namespace {

using testsupport::PNGImage;

// A catalogue app with only what the icon step reads and writes.
sourceAppIcon App(std::string package, std::string icon) {
  // IconOriginURL stays empty here. The step takes the list by reference, rewrites IconURL in
  // place and fills in the origin beside it, so the tests read results from the same objects they
  // passed in.
  sourceAppIcon a;
  a.PackageID = std::move(package);
  a.IconURL = std::move(icon);
  return a;
}
using Apps = std::vector<sourceAppIcon>;

// The type is only a label on the bytes. EachKindOfIcon sends GIF bytes under the default
// image/png, so the refusal it expects has to come from looking at the bytes themselves.
std::string DataURL(const std::string& bytes, const std::string& type = "image/png") {
  return "data:" + type + ";base64," + base::Base64StdEncode(bytes);
}

// Builds the URL under which the store serves an image to its own clients. IDOf in the fixture
// goes the other way, from such a URL to the id.
std::string Local(int64_t id) {
  return "/api/client/v1/assets/" + std::to_string(id);
}

// The two results are independent. An icon on another origin still resolves but is not `same`,
// while nullopt is for a pair that gives no usable URL at all, such as a source without a scheme.
// Relative icons replace the last segment of the source path: /c/index.json plus icons/a.png gives
// /c/icons/a.png.
TEST(SameOriginIconURL, ResolvesAgainstTheSourceURL) {
  const std::string src = "https://src.test/c/index.json";
  struct Case {
    std::string source, icon;
    std::optional<std::string> resolved;
    bool same;
  };
  // Too many ".." segments stop at the root: from /c/ the icon ../../x/./a.png gives /x/a.png. A
  // port is compared as a number, so 08443 equals 8443, and only the scheme's own default is
  // dropped: 443 goes from an https URL, but 80 stays and makes it another origin.
  const Case cases[] = {
      {src, "icons/a.png", "https://src.test/c/icons/a.png", true},
      {src, " /a.png ", "https://src.test/a.png", true},
      {src, "../../x/./a.png", "https://src.test/x/a.png", true},
      {src, "../../..", "https://src.test/", true},
      {src, "//src.test/a.png", "https://src.test/a.png", true},
      // One origin in normal form: scheme and host lower-cased, the default port dropped.
      {"https://SRC.test/c/", "HTTPS://src.TEST/a.png", "https://src.test/a.png", true},
      {src, "https://src.test:443/a.png", "https://src.test/a.png", true},
      {"https://src.test:443/c/", "a.png", "https://src.test/c/a.png", true},
      {"http://src.test/", "http://src.test:80/a.png", "http://src.test/a.png", true},
      {"https://src.test:8443/c/", "https://src.test:08443/a.png", "https://src.test:8443/a.png",
       true},
      {src, "http://src.test/a.png", "http://src.test/a.png", false},
      {src, "https://src.test:80/a.png", "https://src.test:80/a.png", false},
      {"https://src.test:8443/", "https://src.test/a.png", "https://src.test/a.png", false},
      {src, "https://other.test/a.png", "https://other.test/a.png", false},
      {src, "ftp://src.test/a.png", "ftp://src.test/a.png", false},
      {src, "http://[bad/a.png", std::nullopt, false},
      {"src.test/index.json", "a.png", std::nullopt, false},
      {"file:///c/index.json", "a.png", std::nullopt, false},
  };
  for (const auto& c : cases) {
    sameOriginResult got = sameOriginIconURL(c.source, c.icon);
    EXPECT_EQ(got.resolved, c.resolved) << c.source << " + " << c.icon;
    EXPECT_EQ(got.same, c.same) << c.source << " + " << c.icon;
  }
}

// The origin is the key by which a later save recognises an unchanged icon. For a data URL it is a
// digest of the trimmed URL text, not of the decoded image. The data prefix is matched in lower
// case only, so the DATA: icon is kept as given and is not fetchable.
TEST(SourceIconOrigin, OriginsAndWhichAreReusable) {
  const std::string src = "https://src.test/c/index.json";
  const std::string data = "data:image/png;base64,AAAA";
  struct Case {
    std::string icon, origin;
    // True also for a data URL, whose bytes need no request. False means that the icon is blank or
    // stays a remote address.
    bool fetchable;
  };
  const Case cases[] = {
      {"  ", "", false},
      {" " + data + " ", "data:sha256:" + base::Sha256Hex(data), true},
      {"icons/a.png", "https://src.test/c/icons/a.png", true},
      {" https://cdn.test/a.png ", "https://cdn.test/a.png", false},
      {"DATA:image/png;base64,AAAA", "DATA:image/png;base64,AAAA", false},
  };
  for (const auto& c : cases) {
    sourceIconOriginResult got = sourceIconOrigin(src, c.icon);
    EXPECT_EQ(got.origin, c.origin) << c.icon;
    EXPECT_EQ(got.fetchable, c.fetchable) << c.icon;
  }
  // Reusable are digests and paths that end in /api/v1/assets/ with a positive id, whatever comes
  // before it and with or without a final slash. Id 0, ordinary paths and the client's own
  // /api/client/v1/assets route do not count.
  const std::pair<std::string, bool> reusable[] = {
      {"data:sha256:abc", true},
      {"https://src.test/api/v1/assets/7", true},
      {"https://src.test/mirror/api/v1/assets/7/", true},
      {"https://src.test/api/v1/assets/0", false},
      {"https://src.test/icons/7", false},
      {"https://src.test/api/client/v1/assets/7", false},
      {"", false},
  };
  for (const auto& [origin, want] : reusable) {
    EXPECT_EQ(reusableSourceIconOrigin(origin), want) << origin;
  }
}

// A source whose catalogue lies at /c/index.json on a local HTTP peer, so icons/a.png in a
// catalogue means /c/icons/a.png there. Tests run Materialize on a list of apps, then Save to turn
// the result into rows, and hand those rows to the next Materialize as the old state.
class SourceIcons : public testing::AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    // Registers a fixed answer and records the password header of each request to it. An empty
    // type leaves out Content-Type. The gz.png and moved.png handlers below are registered
    // directly and record nothing.
    auto serve = [this](std::string path, std::string body, std::string type) {
      peer_.Handle(
          "GET", path,
          [this, body, type](const testsupport::PeerRequest& r, testsupport::PeerResponse& w) {
            // Handlers run while the test's own thread is busy in the step, so passwords_ is
            // reached under mu_ on both sides.
            std::lock_guard lock(mu_);
            passwords_.push_back(r.Header("X-Source-Password"));
            if (!type.empty()) w.SetHeader("Content-Type", type);
            w.body = body;
          });
    };
    serve("/c/icons/a.png", PNGImage('a'), "image/png");
    serve("/c/icons/bare.png", PNGImage('b'), "");
    // One past the limit, the smallest size that has to be refused.
    serve("/c/icons/big.png", PNGImage('B', assetdata::kMaxImageBytes + 1), "image/png");
    serve("/c/icons/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml");
    serve("/c/icons/octet.png", PNGImage('o'), "application/octet-stream");
    serve("/api/v1/assets/7", PNGImage('7'), "image/png");
    peer_.Handle("GET", "/c/icons/gz.png",
                 [](const testsupport::PeerRequest&, testsupport::PeerResponse& w) {
                   w.SetHeader("Content-Type", "image/png");
                   w.body = PNGImage('z');
                   w.Gzip();
                 });
    // The target is on the same origin and would be stored if asked for directly. When this icon
    // stays remote, the redirect itself is therefore the reason.
    peer_.Handle("GET", "/c/icons/moved.png",
                 [this](const testsupport::PeerRequest&, testsupport::PeerResponse& w) {
                   w.Redirect(302, peer_.URL("/c/icons/a.png"));
                 });
    peer_.Start();
    source_ = MakeSource(peer_.URL("/c/index.json"), "secret");
  }

  // One save's icon step, its pins let go when the step is done (or kept in `keep`).
  base::Status Materialize(Apps& apps, const std::vector<ent::ClientSourceApp>& old,
                           const ent::ClientSource* source = nullptr,
                           clientAssetPins* keep = nullptr) {
    // The local pins are made in either case but stay unused when the caller gives `keep`. Without
    // it they end with this call, so an image that is not linked by then has nothing left to hold
    // it.
    clientAssetPins pins = newClientAssetPins(server());
    return materializeSourceIcons(server(), ctx_, keep ? *keep : pins, source ? *source : source_,
                                  apps, old);
  }
  // What a catalogue save then does: new rows from the apps, linked, the old rows' links dropped.
  std::vector<ent::ClientSourceApp> Save(const Apps& apps,
                                         const std::vector<ent::ClientSourceApp>& old) {
    std::vector<ent::ClientSourceApp> rows;
    // The ids are collected from the caller's rows, because the table rows are deleted before the
    // links that name them are dropped.
    std::vector<int64_t> old_ids;
    for (const auto& r : old) old_ids.push_back(r.ID);
    EXPECT_TRUE(db().ClientSourceApp()
                    .Delete()
                    .Where(ent::clientsourceapp::SourceIDEQ(source_.ID))
                    .Exec(ctx_));
    for (const sourceAppIcon& a : apps)
      rows.push_back(MakeApp(source_.ID, a.PackageID, a.IconURL, a.IconOriginURL));
    // New links come before the old ones go. An image used by both old and new rows thus has a
    // link at every moment. In the other order it would be without one for a while, and the
    // clean-up could delete it.
    EXPECT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, source_.ID));
    EXPECT_TRUE(deleteClientAssetLinksForOwnerIDs(server(), ctx_, "source_app", old_ids));
    return rows;
  }
  // Counts since the start of the test, not since the last step, so expectations on one path grow
  // from 1 to 2 as further saves fetch it.
  size_t Fetches(const std::string& path) {
    size_t n = 0;
    for (const auto& r : peer_.Requests()) n += r.path == path;
    return n;
  }
  // Gives 0 for a URL that is not a local asset, which includes an empty one. A check for an id
  // above 0 therefore means that the icon was stored.
  int64_t IDOf(const std::string& url) {
    return assetdata::AssetIDFromURL("/api/client/v1/assets", url).value_or(0);
  }

  testsupport::HttpPeer peer_;
  ent::ClientSource source_;
  // Guards passwords_, which the peer's handlers append to.
  std::mutex mu_;
  std::vector<std::string> passwords_;
};

// There are three outcomes: no icon, a local asset URL, or the absolute remote address. None of
// the single failures in the list makes the step itself fail.
TEST_F(SourceIcons, EachKindOfIcon) {
  const std::string png_data = DataURL(PNGImage('d'));
  const std::string gif_data = DataURL(testsupport::GIFImage());
  const std::string origin = peer_.Origin();
  Apps apps = {
      App("none", "  "),
      App("data-1", png_data),
      App("data-2", " " + png_data),
      App("data-gif", gif_data),
      App("relative", "icons/a.png"),
      App("absolute-same", origin + "/c/icons/a.png"),
      App("other-host", "http://other.test/c/icons/a.png"),
      App("other-scheme", " https://127.0.0.1:" + std::to_string(peer_.Port()) + "/c/icons/a.png"),
      App("redirect", "icons/moved.png"),
      App("too-large", "icons/big.png"),
      App("svg", "icons/logo.svg"),
      App("octet-stream", "icons/octet.png"),
      App("no-content-type", "icons/bare.png"),
      App("gzip", "icons/gz.png"),
      App("not-found", "icons/missing.png"),
  };
  ASSERT_TRUE(Materialize(apps, {}));
  std::map<std::string, sourceAppIcon> got;
  // Looked up by package, so the checks do not depend on the order of the list.
  for (const sourceAppIcon& a : apps) got[a.PackageID] = a;

  EXPECT_EQ(got["none"].IconURL, "");
  EXPECT_EQ(got["none"].IconOriginURL, "");

  // The digest is over the trimmed text. The leading space of data-2 changes nothing, and both
  // apps get one origin and one image.
  const std::string digest_origin = "data:sha256:" + base::Sha256Hex(png_data);
  EXPECT_EQ(got["data-1"].IconOriginURL, digest_origin);
  EXPECT_EQ(got["data-2"].IconOriginURL, digest_origin);
  EXPECT_GT(IDOf(got["data-1"].IconURL), 0) << got["data-1"].IconURL;
  EXPECT_EQ(got["data-2"].IconURL, got["data-1"].IconURL);
  EXPECT_EQ(got["data-gif"].IconURL, "");  // not an accepted image: no icon
  // The origin is recorded even though the image was refused.
  EXPECT_EQ(got["data-gif"].IconOriginURL, "data:sha256:" + base::Sha256Hex(gif_data));

  // Both name one origin: one fetch, one image.
  const std::string a_url = origin + "/c/icons/a.png";
  EXPECT_GT(IDOf(got["relative"].IconURL), 0) << got["relative"].IconURL;
  EXPECT_EQ(got["relative"].IconOriginURL, a_url);
  EXPECT_EQ(got["absolute-same"].IconURL, got["relative"].IconURL);
  // The redirect points at this path too, so a count of one also shows that its target was not
  // requested.
  EXPECT_EQ(Fetches("/c/icons/a.png"), 1u);

  const std::string other_scheme =
      "https://127.0.0.1:" + std::to_string(peer_.Port()) + "/c/icons/a.png";
  EXPECT_EQ(got["other-host"].IconURL, "http://other.test/c/icons/a.png");
  EXPECT_EQ(got["other-host"].IconOriginURL, "http://other.test/c/icons/a.png");
  EXPECT_EQ(got["other-scheme"].IconURL, other_scheme);
  EXPECT_EQ(got["other-scheme"].IconOriginURL, other_scheme);
  // These icons fall back to the resolved address, not to the relative text of the catalogue. The
  // octet-stream body is a PNG, so there the declared type alone is the reason.
  for (const char* remote : {"redirect", "too-large", "svg", "octet-stream", "not-found"}) {
    EXPECT_TRUE(base::StartsWith(got[remote].IconURL, origin + "/c/icons/")) << remote;
    EXPECT_EQ(got[remote].IconURL, got[remote].IconOriginURL) << remote;
  }
  EXPECT_EQ(Fetches("/c/icons/moved.png"), 1u);  // the redirect was not followed
  for (const char* stored : {"no-content-type", "gzip"}) {
    EXPECT_GT(IDOf(got[stored].IconURL), 0) << stored << ": " << got[stored].IconURL;
  }
  // Images: the data URL, a.png, bare.png and gz.png.
  EXPECT_EQ(Assets(), 4);
  std::lock_guard lock(mu_);
  for (const std::string& p : passwords_) EXPECT_EQ(p, "secret");
}

// Four rounds over the same icons: first save, unchanged save, save after an image was deleted,
// and a source that moved. Each round gets the rows of the one before.
TEST_F(SourceIcons, UnchangedIconsOfReusableOriginsAreKeptWithoutAFetch) {
  const std::string data = DataURL(PNGImage('d'));
  Apps catalogue = {
      App("data", data),
      App("source-asset", "/api/v1/assets/7"),
      App("other-path", "icons/a.png"),
  };
  Apps first = catalogue;
  ASSERT_TRUE(Materialize(first, {}));
  std::vector<ent::ClientSourceApp> rows = Save(first, {});
  EXPECT_EQ(Fetches("/api/v1/assets/7"), 1u);
  EXPECT_EQ(Fetches("/c/icons/a.png"), 1u);

  Apps second = catalogue;
  ASSERT_TRUE(Materialize(second, rows));
  for (size_t i = 0; i < second.size(); ++i) {
    EXPECT_EQ(second[i].IconURL, first[i].IconURL) << second[i].PackageID;
    EXPECT_EQ(second[i].IconOriginURL, first[i].IconOriginURL) << second[i].PackageID;
  }
  EXPECT_EQ(Fetches("/api/v1/assets/7"), 1u);  // kept
  EXPECT_EQ(Fetches("/c/icons/a.png"), 2u);    // not a reusable origin: fetched, same image
  rows = Save(second, rows);

  // Once its image is gone, the source's asset is fetched again.
  ASSERT_TRUE(db().ClientAsset().DeleteOneID(IDOf(first[1].IconURL)).Exec(ctx_));
  Apps third = catalogue;
  // The old row still names the deleted image, so an equal origin is not enough to keep an icon.
  // The image must exist as well.
  ASSERT_TRUE(Materialize(third, rows));
  EXPECT_EQ(Fetches("/api/v1/assets/7"), 2u);
  EXPECT_GT(IDOf(third[1].IconURL), 0);
  EXPECT_NE(third[1].IconURL, first[1].IconURL);
  rows = Save(third, rows);

  // The source moved to another host: the icon on the old host is not fetchable any more, but
  // its unchanged origin keeps its image.
  ent::ClientSource moved = source_;
  moved.URL = "http://localhost:" + std::to_string(peer_.Port()) + "/c/index.json";
  // The apps carry the full old addresses. A relative path would resolve against the new host and
  // give a different origin.
  Apps fourth = {App("source-asset", third[1].IconOriginURL),
                 App("other-path", third[2].IconOriginURL)};
  ASSERT_TRUE(Materialize(fourth, rows, &moved));
  EXPECT_EQ(fourth[0].IconURL, third[1].IconURL);
  EXPECT_EQ(fourth[1].IconURL, third[2].IconOriginURL);  // not reusable: stays remote
  EXPECT_EQ(Fetches("/api/v1/assets/7"), 2u);
}

// The old images are looked up first, and a failure there ends the whole step. Otherwise a
// database error would look like missing images and cause needless fetches.
TEST_F(SourceIcons, ReadingTheOldImagesFailsBeforeAnyFetch) {
  Apps first = {App("a", "icons/a.png")};
  ASSERT_TRUE(Materialize(first, {}));
  std::vector<ent::ClientSourceApp> rows = Save(first, {});
  Exec("ALTER TABLE client_assets RENAME TO client_assets_away");
  // One icon would need a fetch and the other only a store, so the two counts below show that
  // neither was begun.
  Apps second = {App("a", "icons/bare.png"), App("b", DataURL(PNGImage('n')))};
  EXPECT_FALSE(Materialize(second, rows));
  // Renamed back before the counting, since Assets() needs the table. The one image it finds is
  // from the first save.
  Exec("ALTER TABLE client_assets_away RENAME TO client_assets");
  EXPECT_EQ(Fetches("/c/icons/bare.png"), 0u);
  EXPECT_EQ(Assets(), 1);
}

TEST_F(SourceIcons, AFailedStoreEndsTheStepAndFetchFailuresDoNot) {
  // Makes every insert of an image fail with the text "full". That text in the step's error shows
  // that it came from the store and not from the missing icon, which is listed first.
  Exec(
      "CREATE TRIGGER no_images BEFORE INSERT ON client_assets BEGIN SELECT RAISE(ABORT, 'full'); "
      "END");
  Apps apps = {App("missing", "icons/missing.png"), App("data", DataURL(PNGImage('q')))};
  auto st = Materialize(apps, {});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("full"), std::string::npos) << st.error().message();
  Exec("DROP TRIGGER no_images");
  Apps fetch_only = {App("missing", "icons/missing.png")};
  EXPECT_TRUE(Materialize(fetch_only, {}));
}

// The batch deadline only stops fetches; an image is stored under the caller's context.
TEST_F(SourceIcons, AnEndedBatchLeavesIconsRemoteAndStillStores) {
  // The batch context is derived from ctx_ and cancelled at once, while ctx_ itself stays live.
  // The data URL needs only the store and succeeds. The path needs a fetch, which is not even
  // sent.
  auto [batch, end_batch] = ctx_.WithCancel();
  end_batch();
  clientAssetPins pins = newClientAssetPins(server());
  auto data =
      materializeSourceIcon(server(), pins, ctx_, batch, source_.URL, "", DataURL(PNGImage('e')));
  ASSERT_TRUE(data) << data.error().message();
  EXPECT_GT(data->id, 0);
  EXPECT_EQ(data->url, Local(data->id));
  auto fetched = materializeSourceIcon(server(), pins, ctx_, batch, source_.URL, "", "icons/a.png");
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(fetched->url, peer_.URL("/c/icons/a.png"));
  // Id 0 marks an icon that has no stored image, and such an icon adds no pin.
  EXPECT_EQ(fetched->id, 0);
  EXPECT_EQ(Fetches("/c/icons/a.png"), 0u);
  EXPECT_EQ(pins.size(), 1u);  // the stored image
}

// What the step chose stays while its save has not linked it, even when every link that named
// it goes meanwhile (the old rows' links, dropped by another save's clean-up of rows that are
// gone): an unchanged icon's old image and a fetched one that the store found by its digest. An
// old image that no icon keeps is not held, and goes.
TEST_F(SourceIcons, WhatTheStepChoseOutlivesACleanupBeforeItsLink) {
  const std::string kept = DataURL(PNGImage('k'));
  Apps first = {App("kept", kept), App("fetched", "icons/a.png"),
                App("dropped", DataURL(PNGImage('x')))};
  ASSERT_TRUE(Materialize(first, {}));
  std::vector<ent::ClientSourceApp> rows = Save(first, {});
  ASSERT_EQ(Assets(), 3);

  Apps second = {App("kept", kept), App("fetched", "icons/a.png")};
  clientAssetPins pins = newClientAssetPins(server());
  ASSERT_TRUE(Materialize(second, rows, nullptr, &pins));
  // One pin for the kept data URL and one for a.png, which was fetched again and matched the image
  // already stored.
  EXPECT_EQ(pins.size(), 2u);
  // The save's commit replaces the rows; another save's clean-up then drops their links.
  ASSERT_TRUE(db().ClientSourceApp()
                  .Delete()
                  .Where(ent::clientsourceapp::SourceIDEQ(source_.ID))
                  .Exec(ctx_));
  ASSERT_TRUE(deleteOrphanedSourceAppLinks(server(), ctx_));
  // With no links left, the pins alone keep the two chosen images. The third has neither and is
  // deleted.
  EXPECT_EQ(Links(), 0);
  EXPECT_TRUE(AssetExists(IDOf(first[0].IconURL)));
  EXPECT_TRUE(AssetExists(IDOf(first[1].IconURL)));
  EXPECT_FALSE(AssetExists(IDOf(first[2].IconURL)));
  EXPECT_EQ(second[0].IconURL, first[0].IconURL);
  EXPECT_EQ(second[1].IconURL, first[1].IconURL);

  // Linked, and then released: they stay for as long as links name them.
  for (const sourceAppIcon& a : second)
    MakeApp(source_.ID, a.PackageID, a.IconURL, a.IconOriginURL);
  // Linking comes before the release. The other way round, the images would for a moment have
  // neither a pin nor a link, and a clean-up could take them.
  ASSERT_TRUE(linkClientSourceAppIconAssets(server(), ctx_, source_.ID));
  pins.Release();
  ASSERT_TRUE(deleteOrphanedSourceAppLinks(server(), ctx_));
  EXPECT_EQ(Assets(), 2);
}

}  // namespace
}  // namespace clientserver
