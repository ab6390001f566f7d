// The in-memory listing against a real SQLite file: its pages are the pages of the database's
// own ORDER BY name, id over the user's rows (with and without a source), and it follows its own
// refreshed writes, writes of another connection, and a refresh that could not read.
#include "applisting/app_listing.hpp"

#include <gtest/gtest.h>

#include "tests/ent/fixture.hpp"

namespace applisting {
namespace {

namespace clientsource = ent::clientsource;
namespace clientsourceapp = ent::clientsourceapp;

class Listing : public ent::testing::EntTest {
 protected:
  void SetUp() override {
    EntTest::SetUp();
    u1_ = MakeSource("u1", "https://one.test/index.json").ID;
    u1b_ = MakeSource("u1", "https://two.test/index.json").ID;
    u2_ = MakeSource("u2", "https://one.test/index.json").ID;
    int n = 0;
    auto add = [&](int64_t source, std::vector<std::string> names) {
      for (const std::string& name : names) MakeApp(source, "pkg." + std::to_string(++n), name);
    };
    // Letter case, equal names in one source and across two, bytes above 0x7f, a prefix.
    add(u1_, {"beta", "Alpha", "alpha", "Äpp", "zeta", "Beta", "alpha", "al"});
    add(u1b_, {"alpha", "Zeta", "äpp", "beta", "中文"});
    add(u2_, {"alpha", "omega"});
    ASSERT_TRUE(listing_.Sync(ctx_, db()));
  }

  // The ids of the page as the database orders the user's rows.
  std::vector<int64_t> Truth(ent::Client& db, const std::string& user,
                             std::optional<int64_t> source, int64_t offset, int64_t limit) {
    auto q = db.ClientSourceApp().Query().Where(
        clientsourceapp::HasSourceWith(clientsource::UserIDEQ(user)));
    if (source) q.Where(clientsourceapp::SourceIDEQ(*source));
    auto ids = q.Order(ent::Asc(clientsourceapp::FieldName, clientsourceapp::FieldID)).IDs(ctx_);
    EXPECT_TRUE(ids) << ids.error().message();
    std::vector<int64_t> all = ids.value_or(std::vector<int64_t>{});
    std::vector<int64_t> page;
    for (int64_t i = offset; i < offset + limit && i < static_cast<int64_t>(all.size()); ++i) {
      page.push_back(all[static_cast<size_t>(i)]);
    }
    total_ = static_cast<int64_t>(all.size());
    return page;
  }

  // Every page of every view of both users equals the database's.
  void ExpectAsTheDatabase(const std::string& step) {
    struct View {
      std::string user;
      std::optional<int64_t> source;
    };
    const View views[] = {{"u1", {}}, {"u1", u1_}, {"u1", u1b_}, {"u1", u2_},
                          {"u2", {}}, {"u2", u2_}, {"u3", {}},   {"u1", 999}};
    const std::pair<int64_t, int64_t> slices[] = {{0, 100}, {0, 3},  {3, 3},
                                                  {6, 4},   {12, 5}, {40, 5}};
    for (const View& v : views) {
      for (auto [offset, limit] : slices) {
        auto page = listing_.Page(ctx_, db(), v.user, v.source, offset, limit);
        ASSERT_TRUE(page) << page.error().message();
        std::vector<int64_t> want = Truth(db(), v.user, v.source, offset, limit);
        std::string what = step + ": " + v.user + " source " +
                           std::to_string(v.source.value_or(0)) + " at " + std::to_string(offset);
        EXPECT_EQ(page->ids, want) << what;
        EXPECT_EQ(page->total, total_) << what;
      }
    }
  }

  // Another connection, as another process writing the same file.
  std::unique_ptr<ent::Client> Other() {
    sqlite::PoolOptions opts;
    opts.uri = "file:" + dir_.Path("client.db");
    opts.pragmas = {"busy_timeout(10000)", "foreign_keys(1)"};
    other_pool_ = sqlite::Pool::Create(opts);
    return std::make_unique<ent::Client>(ent::Client::New(other_pool_));
  }

  AppListing listing_;
  int64_t u1_ = 0, u1b_ = 0, u2_ = 0;
  int64_t total_ = 0;
  std::shared_ptr<sqlite::Pool> other_pool_;
};

TEST_F(Listing, PagesAreTheDatabasesOrder) {
  ExpectAsTheDatabase("built");
  EXPECT_TRUE(ListedBefore("Zeta", 9, "alpha", 1));
  EXPECT_TRUE(ListedBefore("al", 9, "alpha", 1));
  EXPECT_TRUE(ListedBefore("alpha", 1, "alpha", 2));
  EXPECT_TRUE(ListedBefore("zeta", 1, "\xc3\x84pp", 1));
}

TEST_F(Listing, FollowsRefreshedWritesAndWritesOfOtherConnections) {
  // Its own writes (the same single connection), each followed by a refresh: a source's rows
  // replaced, and a source deleted.
  ASSERT_TRUE(db().ClientSourceApp().Delete().Where(clientsourceapp::SourceIDEQ(u1_)).Exec(ctx_));
  for (std::string name : {"kiwi", "Kiwi", "apple"}) MakeApp(u1_, "pkg.r." + name, name);
  listing_.Refresh(ctx_, db());
  ExpectAsTheDatabase("replaced");
  ASSERT_TRUE(db().ClientSourceApp().Delete().Where(clientsourceapp::SourceIDEQ(u1b_)).Exec(ctx_));
  ASSERT_TRUE(db().ClientSource().DeleteOneID(u1b_).Exec(ctx_));
  listing_.Refresh(ctx_, db());
  ExpectAsTheDatabase("deleted");

  // Another connection's writes need no refresh: rows added, a new source, rows deleted.
  auto other = Other();
  auto added = other->ClientSourceApp()
                   .Create()
                   .SetSourceID(u1_)
                   .SetPackageID("pkg.o.1")
                   .SetName("banana")
                   .SetSlug("pkg.o.1")
                   .Save(ctx_);
  ASSERT_TRUE(added) << added.error().message();
  ExpectAsTheDatabase("added by another connection");
  auto source = other->ClientSource()
                    .Create()
                    .SetUserID("u2")
                    .SetName("N")
                    .SetURL("https://n.test")
                    .Save(ctx_);
  ASSERT_TRUE(source);
  ASSERT_TRUE(other->ClientSourceApp()
                  .Create()
                  .SetSourceID(source->ID)
                  .SetPackageID("pkg.n")
                  .SetName("nectarine")
                  .SetSlug("pkg.n")
                  .Save(ctx_));
  ExpectAsTheDatabase("new source of another connection");
  ASSERT_TRUE(other->ClientSourceApp().DeleteOneID(added->ID).Exec(ctx_));
  ExpectAsTheDatabase("deleted by another connection");
}

TEST_F(Listing, ARefreshThatCannotReadLeavesTheNextPageToSync) {
  ASSERT_TRUE(db().ClientSourceApp().Delete().Where(clientsourceapp::SourceIDEQ(u2_)).Exec(ctx_));
  MakeApp(u2_, "pkg.late", "late");
  auto [ended, cancel] = ctx_.WithCancel();
  cancel();
  listing_.Refresh(ended, db());
  ExpectAsTheDatabase("after a failed refresh");
}

}  // namespace
}  // namespace applisting
