// What a save stopped between its commit and its link step leaves in the image store, and who
// clears it: later saves drop only the links of the rows they replace themselves, so the links
// whose row is gone stay (with the images only they name) until the start's pass, which drops
// them, links the committed rows that lack their links and deletes the images that nothing links.
// Meanwhile every icon shown answers. A trigger refusing new links cuts the save exactly there,
// as a process killed at that moment would.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <mutex>

#include "support/api_suite.hpp"
#include "support/http_peer.hpp"
#include "support/service.hpp"
#include "support/temp_dir.hpp"
#include "tests/clientserver/sync/sync_fixture.hpp"

namespace {

using synctest::App;
using synctest::Catalogue;
using synctest::DataIcon;
using testsupport::PeerRequest;
using testsupport::PeerResponse;

class LeftoverLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.Handle("GET", "/*", [this](const PeerRequest& r, PeerResponse& w) {
      std::lock_guard lock(mu_);
      w.body = catalogues_[r.path];
    });
    peer_.Start();
    Start();
    store_ = std::make_unique<synctest::Store>(dir_.Path("client.db"));
    a_ = AddSource("/a.json");
    b_ = AddSource("/b.json");
    // Image 3 is shown by both sources.
    Serve("/a.json", Catalogue({App("a.1", DataIcon(1)), App("a.2", DataIcon(3))}));
    Serve("/b.json", Catalogue({App("b.1", DataIcon(3))}));
    ASSERT_EQ(Sync(a_).status, 200);
    ASSERT_EQ(Sync(b_).status, 200);
    store_->ExpectImagesConsistent();
    image1_ = synctest::Store::ImageID(store_->Apps(a_)[0]);
    image3_ = synctest::Store::ImageID(store_->Apps(a_)[1]);

    // A's next save stops after its commit: its new rows show images 4 and 3 without links, and
    // the links of its old rows (image 1's only one among them) stay behind.
    Serve("/a.json", Catalogue({App("a.1", DataIcon(4)), App("a.2", DataIcon(3))}));
    store_->Exec(
        "CREATE TRIGGER cut_links BEFORE INSERT ON client_asset_links "
        "BEGIN SELECT RAISE(ABORT, 'cut'); END;");
    testsupport::ExpectAPIError(Sync(a_), 500, "SOURCE_SYNC_FAILED", "Could not sync source");
    store_->Exec("DROP TRIGGER cut_links;");
    ASSERT_EQ(store_->PackageIDs(a_), (std::vector<std::string>{"a.1", "a.2"}));
    ASSERT_EQ(LinksOfRowsGone(), 2);
  }

  void Start() {
    testsupport::ServiceOptions o;
    o.env["CLIENT_DB_DSN"] = dir_.Path("client.db");
    svc_ = std::make_unique<testsupport::Service>(o);
    ASSERT_TRUE(svc_->Start()) << svc_->Stderr();
  }
  void Serve(const std::string& path, std::string body) {
    std::lock_guard lock(mu_);
    catalogues_[path] = std::move(body);
  }
  int64_t AddSource(const std::string& path) {
    std::string url = peer_.URL(path);
    auto a = testsupport::CallAPI(*svc_, "u", "POST", "/sources",
                                  "{\"name\":\"" + path + "\",\"url\":\"" + url + "\"}");
    EXPECT_EQ(a.status, 201) << a.body;
    return a.json.is_object() ? a.json.at("source").at("id").as_int64() : 0;
  }
  testsupport::APIAnswer Sync(int64_t id) {
    return testsupport::CallAPI(*svc_, "u", "POST", "/sources/" + std::to_string(id) + "/sync");
  }
  // Icon links whose cached app no longer exists.
  int LinksOfRowsGone() {
    auto& db = store_->db();
    int n = 0;
    std::vector<ent::ClientAssetLink> links = db.ClientAssetLink().Query().All(store_->ctx).value();
    for (const auto& l : links) {
      n += !db.ClientSourceApp().Get(store_->ctx, l.OwnerID).has_value();
    }
    return n;
  }
  bool ImageExists(int64_t id) {
    return store_->db().ClientAsset().Get(store_->ctx, id).has_value();
  }
  // Every cached app that shows a stored image has it answered by the image route.
  void ExpectEveryIconShown() {
    for (int64_t source : {a_, b_}) {
      for (const auto& row : store_->Apps(source)) {
        int64_t image = synctest::Store::ImageID(row);
        ASSERT_GT(image, 0) << row.PackageID;
        auto w = svc_->Do("GET", row.IconURL, "", {{"x-vq-user-id", "u"}});
        EXPECT_EQ(w.status, 200) << row.PackageID << " shows " << row.IconURL;
        EXPECT_EQ(w.ContentType(), "image/png") << row.IconURL;
      }
    }
  }

  testsupport::TempDir dir_;
  testsupport::HttpPeer peer_;
  std::mutex mu_;
  std::map<std::string, std::string> catalogues_;
  std::unique_ptr<testsupport::Service> svc_;
  std::unique_ptr<synctest::Store> store_;
  int64_t a_ = 0, b_ = 0, image1_ = 0, image3_ = 0;
};

TEST_F(LeftoverLinks, LaterSavesShowEveryIconAndLeaveThemToTheStart) {
  // Another source's save, and then A's own: each drops the links of its own old rows only.
  ASSERT_EQ(Sync(b_).status, 200);
  EXPECT_EQ(LinksOfRowsGone(), 2);
  ExpectEveryIconShown();
  ASSERT_EQ(Sync(a_).status, 200);
  EXPECT_EQ(LinksOfRowsGone(), 2);
  EXPECT_TRUE(ImageExists(image1_));  // named only by a link of a row gone: kept until the start
  ExpectEveryIconShown();
  EXPECT_EQ(store_->PackageIDs(a_), (std::vector<std::string>{"a.1", "a.2"}));
  EXPECT_EQ(store_->PackageIDs(b_), (std::vector<std::string>{"b.1"}));

  // The start's pass drops them, and the image only they named.
  svc_->Signal(SIGTERM);
  ASSERT_EQ(svc_->Wait(), 0) << svc_->Stderr();
  Start();
  EXPECT_EQ(LinksOfRowsGone(), 0);
  EXPECT_FALSE(ImageExists(image1_));
  EXPECT_TRUE(ImageExists(image3_));  // still shown by A and B
  store_->ExpectImagesConsistent();
  ExpectEveryIconShown();
}

TEST_F(LeftoverLinks, StartUpSetsTheImageStoreRight) {
  // An image that a save stopped before its commit had stored, never linked.
  auto stray = store_->db()
                   .ClientAsset()
                   .Create()
                   .SetSha256(std::string(64, 'f'))
                   .SetMediaType("image/png")
                   .SetSize(3)
                   .SetData("png")
                   .Save(store_->ctx);
  ASSERT_TRUE(stray) << stray.error().message();
  svc_->Signal(SIGTERM);
  ASSERT_EQ(svc_->Wait(), 0) << svc_->Stderr();
  Start();
  // The rows committed without links have them, the links of rows gone and the images that
  // nothing links are gone; A's rows still show images 4 and 3.
  store_->ExpectImagesConsistent();
  EXPECT_EQ(LinksOfRowsGone(), 0);
  EXPECT_FALSE(ImageExists(stray->ID));
  EXPECT_FALSE(ImageExists(image1_));
  auto rows = store_->Apps(a_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(ImageExists(synctest::Store::ImageID(rows[0])));
  EXPECT_EQ(synctest::Store::ImageID(rows[1]), image3_);
}

}  // namespace
