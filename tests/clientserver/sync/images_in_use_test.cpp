// A catalogue save that has committed finishes its links whoever leaves, and no image clean-up
// deletes an image that a cached app shows. Two users whose sources show the same icons share
// their images (the image store keeps the same bytes once), so one user's clean-up (a source
// delete, a re-sync with other icons) meets the other user's rows. In-process, so that a test can
// step in on the service's one database connection as a save writes its first icon link or its
// first row, and can close and start the service again over the same file.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <thread>

#include "clientserver/server.hpp"
#include "clientserver/sync/source_sync.hpp"
#include "ent/client.hpp"
#include "support/wait_until.hpp"
#include "tests/clientserver/sync/in_process_service.hpp"
#include "tests/clientserver/sync/sync_fixture.hpp"

namespace clientserver {
namespace {

using synctest::App;
using synctest::Catalogue;
using synctest::DataIcon;
using synctest::Gate;

// A catalogue whose apps "<prefix><seed>" show the icons of these seeds.
std::string IconCatalogue(const std::string& prefix, std::initializer_list<uint32_t> seeds) {
  std::vector<std::string> apps;
  for (uint32_t seed : seeds) apps.push_back(App(prefix + std::to_string(seed), DataIcon(seed)));
  return Catalogue(apps);
}

class ImagesInUse : public synctest::InProcessService {
 protected:
  // Every icon that a cached app names answers 200, and no link names an image that is gone.
  void ExpectEveryIconShown() {
    ent::Client& db = store_->db();
    std::vector<ent::ClientSourceApp> rows = db.ClientSourceApp().Query().All(store_->ctx).value();
    std::vector<ent::ClientAssetLink> links = db.ClientAssetLink().Query().All(store_->ctx).value();
    for (const auto& row : rows) {
      int64_t image = synctest::Store::ImageID(row);
      if (image == 0) continue;
      auto w = Call("anyone", "GET", "/assets/" + std::to_string(image));
      EXPECT_EQ(w.Status(), 200) << row.PackageID << " shows " << row.IconURL;
    }
    for (const auto& l : links) {
      EXPECT_TRUE(db.ClientAsset().Get(store_->ctx, l.AssetID).has_value())
          << "a link names image " << l.AssetID << ", which is gone";
    }
  }
  size_t Links(int64_t source) {
    size_t n = 0;
    for (const auto& row : store_->Apps(source)) {
      n += store_->db()
               .ClientAssetLink()
               .Query()
               .Where(ent::clientassetlink::OwnerIDEQ(row.ID))
               .Count(store_->ctx)
               .value_or(0);
    }
    return n;
  }
};

// A's link step fails after the commit (a trigger refuses icon links on the service's
// connection): A's rows stay committed without links. B's clean-up of the images it shared with
// A (its source deleted, or re-synced with other icons) keeps every image that A's rows show,
// and the next start links them.
TEST_F(ImagesInUse, ALinkStepThatFailsKeepsTheImagesItsRowsShow) {
  struct Case {
    const char* name;
    std::function<void(const std::string& user, int64_t source, const std::string& path)> clean;
  } cases[] = {
      {"B deletes its source",
       [&](const std::string& user, int64_t source, const std::string&) {
         EXPECT_EQ(Delete(user, source).Status(), 200);
       }},
      {"B re-syncs with other icons",
       [&](const std::string& user, int64_t source, const std::string& path) {
         Serve(path, IconCatalogue("b.", {91, 92}));
         EXPECT_EQ(Sync(user, source).Status(), 200);
       }},
  };
  uint32_t seed = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = "a-" + std::to_string(seed), b = "b-" + std::to_string(seed);
    const std::string b_path = "/feeds/" + b + ".json", a_path = "/feeds/" + a + ".json";
    Serve(b_path, IconCatalogue("b.", {seed + 1, seed + 2}));
    Serve(a_path, IconCatalogue("a.", {seed + 1, seed + 2}));
    seed += 10;
    int64_t of_b = AddSource(b, b_path);
    int64_t of_a = AddSource(a, a_path);
    ASSERT_EQ(Sync(b, of_b).Status(), 200);

    OnServiceConnection(
        "CREATE TEMP TRIGGER cut_links BEFORE INSERT ON main.client_asset_links "
        "BEGIN SELECT RAISE(ABORT, 'cut'); END;");
    auto failed = Sync(a, of_a);
    OnServiceConnection("DROP TRIGGER temp.cut_links;");
    ASSERT_EQ(failed.Status(), 500) << failed.body();
    ASSERT_EQ(store_->Apps(of_a).size(), 2u);
    ASSERT_EQ(Links(of_a), 0u);

    c.clean(b, of_b, b_path);
    ExpectEveryIconShown();

    Restart();
    EXPECT_EQ(Links(of_a), 2u);
    ExpectEveryIconShown();
    store_->ExpectImagesConsistent();
  }
}

// A store left with rows whose images are gone (one still linked to its image, one not linked):
// the start links no row to a missing image, drops the link that names one, and takes the
// source's tag, so that the next sync fetches the whole catalogue and stores those icons again.
TEST_F(ImagesInUse, TheStartLinksNoRowToAnImageThatIsGone) {
  Serve("/feeds/a.json", IconCatalogue("a.", {51, 52, 53}));
  int64_t source = AddSource("a", "/feeds/a.json");
  ASSERT_EQ(Sync("a", source).Status(), 200);
  ASSERT_FALSE(store_->Source(source).LastEtag.empty());
  std::vector<ent::ClientSourceApp> rows = store_->Apps(source);
  ASSERT_EQ(rows.size(), 3u);
  Close();

  ent::Client& db = store_->db();
  const base::Context& ctx = store_->ctx;
  ASSERT_TRUE(db.ClientAsset().DeleteOneID(synctest::Store::ImageID(rows[0])).Exec(ctx));
  ASSERT_TRUE(
      db.ClientAssetLink().Delete().Where(ent::clientassetlink::OwnerIDEQ(rows[1].ID)).Exec(ctx));
  ASSERT_TRUE(db.ClientAsset().DeleteOneID(synctest::Store::ImageID(rows[1])).Exec(ctx));

  Start();
  std::vector<ent::ClientAssetLink> links = db.ClientAssetLink().Query().All(ctx).value();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].OwnerID, rows[2].ID);
  EXPECT_EQ(store_->Source(source).LastEtag, "");
  std::vector<ent::ClientSourceApp> kept = store_->Apps(source);
  ASSERT_EQ(kept.size(), 3u);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].IconURL, rows[i].IconURL);

  ASSERT_EQ(Sync("a", source).Status(), 200);
  ExpectEveryIconShown();
  store_->ExpectImagesConsistent();
}

// User A's caller goes away exactly as A's save writes its first icon link, after its commit
// (for a sync of all sources, during the first source's save). The save still links every row
// and stores its tag; a sync of all starts no further source. Then user B deletes the source
// whose icons A's rows show too: every one of them still answers.
TEST_F(ImagesInUse, ACallerWhoLeavesAfterTheCommitStillHasItsRowsLinked) {
  InterceptInserts("client_asset_links");
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "sync of all sources" : "sync of one source");
    const std::string a = all ? "a-all" : "a-one", b = all ? "b-all" : "b-one";
    const uint32_t base = all ? 10 : 20;
    Serve("/feeds/" + b + ".json", IconCatalogue("b.", {base + 1, base + 2, base + 3}));
    Serve("/feeds/" + a + ".json", IconCatalogue("a.", {base + 1, base + 2, base + 3}));
    Serve("/feeds/" + a + "-more.json", IconCatalogue("m.", {base + 4}));
    int64_t of_b = AddSource(b, "/feeds/" + b + ".json");
    int64_t of_a = AddSource(a, "/feeds/" + a + ".json");
    int64_t more = all ? AddSource(a, "/feeds/" + a + "-more.json") : 0;
    ASSERT_EQ(Sync(b, of_b).Status(), 200);

    auto [ctx, leave] = base::Context::Background().WithCancel();
    std::atomic<bool> left{false};
    intercept_.Set([&, leave = leave] {
      if (!left.exchange(true)) leave();
    });
    if (all) {
      SyncAllResult result;
      base::Status st = syncAllSources(*server_, ctx, a, result);
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().Is(base::ErrorKind::Canceled)) << st.error().message();
      EXPECT_EQ(store_->Apps(more).size(), 0u);  // not started once the caller had gone
    } else {
      (void)syncSource(*server_, ctx, of_a, a);
    }
    intercept_.Set([] {});
    ASSERT_TRUE(left);
    EXPECT_EQ(Links(of_a), 3u);
    EXPECT_FALSE(store_->Source(of_a).LastEtag.empty());

    ASSERT_EQ(Delete(b, of_b).Status(), 200);
    ExpectEveryIconShown();
    store_->ExpectImagesConsistent();
  }
}

// The close waits for a save that has committed: it closes the database only once the save has
// linked its rows and stored its tag.
TEST_F(ImagesInUse, TheCloseWaitsForTheLinksOfACommittedSave) {
  Serve("/feeds/a.json", IconCatalogue("a.", {61, 62}));
  int64_t source = AddSource("a", "/feeds/a.json");
  InterceptInserts("client_asset_links");
  Gate gate;
  intercept_.Set([&] {
    gate.Arrive();
    gate.Hold();
  });
  base::Result<SourceDTO> synced = base::Fail(base::ErrorKind::Unknown, "not run");
  std::jthread sync(
      [&] { synced = syncSource(*server_, base::Context::Background(), source, "a"); });
  ASSERT_TRUE(gate.WaitArrived());
  base::Status closed = base::Ok();
  std::jthread close([&] { closed = server_->CloseContext(base::Context::Background()); });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return server_->stopping.Done(); }));
  gate.Open();
  close.join();
  sync.join();
  EXPECT_TRUE(closed) << closed.error().message();
  EXPECT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(Links(source), 2u);
  EXPECT_FALSE(store_->Source(source).LastEtag.empty());
  store_->ExpectImagesConsistent();
}

// A save that is still linking when the close's time is up is cut: the close ends with its
// deadline, the source keeps no tag (its next fetch is unconditional), and the next start links
// the rows that the cut left without links.
TEST_F(ImagesInUse, TheCloseCutsACommittedSaveWhenItsTimeIsUp) {
  Serve("/feeds/a.json", IconCatalogue("a.", {71, 72}));
  int64_t source = AddSource("a", "/feeds/a.json");
  InterceptInserts("client_asset_links");
  Gate gate;
  const base::Context service = server_->serviceCtx;
  intercept_.Set([&] {
    gate.Arrive();
    gate.Hold(service);  // until the close cuts the service's work
  });
  base::Result<SourceDTO> synced = base::Fail(base::ErrorKind::Unknown, "not run");
  std::jthread sync(
      [&] { synced = syncSource(*server_, base::Context::Background(), source, "a"); });
  ASSERT_TRUE(gate.WaitArrived());
  auto [limit, release] = base::Context::Background().WithTimeout(std::chrono::seconds(2));
  base::Status closed = server_->CloseContext(limit);
  release();
  sync.join();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().Is(base::ErrorKind::DeadlineExceeded)) << closed.error().message();
  EXPECT_FALSE(synced);
  server_.reset();  // waits for the close to end
  EXPECT_EQ(store_->Source(source).LastEtag, "");

  Start();
  EXPECT_EQ(Links(source), 2u);
  ExpectEveryIconShown();
  store_->ExpectImagesConsistent();
}

// A save that reaches its commit after the close has begun rolls back: the source keeps its old
// catalogue.
TEST_F(ImagesInUse, ASaveThatReachesItsCommitOnceTheCloseHasBegunSavesNothing) {
  Serve("/feeds/a.json", IconCatalogue("a.", {81}));
  int64_t source = AddSource("a", "/feeds/a.json");
  ASSERT_EQ(Sync("a", source).Status(), 200);
  Serve("/feeds/a.json", IconCatalogue("new.", {82, 83}));
  InterceptInserts("client_source_apps");
  Gate gate;
  std::atomic<bool> first{true};
  intercept_.Set([&] {
    if (!first.exchange(false)) return;
    gate.Arrive();
    gate.Hold();
  });
  base::Result<SourceDTO> synced = base::Fail(base::ErrorKind::Unknown, "not run");
  std::jthread sync(
      [&] { synced = syncSource(*server_, base::Context::Background(), source, "a"); });
  ASSERT_TRUE(gate.WaitArrived());
  // The close admits no commit from its start on; the save's connection is its own meanwhile.
  EXPECT_TRUE(server_->CloseContext(base::Context::Background()));
  gate.Open();
  sync.join();
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().message(), "the service is stopping");
  server_.reset();
  EXPECT_EQ(store_->PackageIDs(source), std::vector<std::string>{"a.81"});
  // The icons it had stored go with the next start's sweep.
  Start();
  store_->ExpectImagesConsistent();
}

}  // namespace
}  // namespace clientserver
