// A service assembled in-process over a database file, with helpers to make sources, cached
// apps, images and links and to look at what the image store holds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "clientserver/assets/asset_store.hpp"
#include "clientserver/server.hpp"
#include "ent/client.hpp"
#include "support/temp_dir.hpp"
#include "tests/clientserver/test_server.hpp"

namespace clientserver::testing {

// Builds a new service for each test in that test's own directory, so rows, pins and cached images
// do not carry over. Store saves through saveClientAsset, while MakeSource, MakeApp and Link write
// their rows directly with the ent client. A test can therefore set up states that a normal save
// would not leave, such as a link to an absent image or an app without its link. Everything goes
// through s_, which SetUp must have filled before db() or server() is used.
class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = NewTestServer(dir_);
    ASSERT_TRUE(s) << s.error().message();
    s_ = std::move(*s);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, when s_ is still null.
    if (s_) (void)s_->CloseContext(base::Context::Background());
  }

  ent::Client& db() { return *s_->db; }
  Server& server() { return *s_; }

  ent::ClientSource MakeSource(const std::string& url, const std::string& password = "",
                               const std::string& user = "alice") {
    auto src = db().ClientSource()
                   .Create()
                   .SetUserID(user)
                   .SetName("Store")
                   .SetURL(url)
                   .SetPassword(password)
                   .Save(ctx_);
    EXPECT_TRUE(src) << src.error().message();
    // A failed save is recorded as a test failure and yields an empty entity, because ASSERT
    // macros cannot be used in a function that returns a value.
    return src.value_or(ent::ClientSource{});
  }
  ent::ClientSourceApp MakeApp(int64_t source, const std::string& package,
                               const std::string& icon = "", const std::string& origin = "") {
    // Writes the row only: a local image URL in icon makes no link until the test calls
    // linkClientSourceAppIconAssets or Link.
    auto app = db().ClientSourceApp()
                   .Create()
                   .SetSourceID(source)
                   .SetPackageID(package)
                   .SetName(package)
                   .SetSlug(package)
                   .SetIconURL(icon)
                   .SetIconOriginURL(origin)
                   .Save(ctx_);
    EXPECT_TRUE(app) << app.error().message();
    return app.value_or(ent::ClientSourceApp{});
  }
  int64_t Store(const std::string& bytes, const std::string& type = "image/png") {
    // Bytes that are stored already give the id of the existing row, so tests needing separate
    // images must pass different bytes.
    auto a = saveClientAsset(server(), ctx_, type, bytes);
    EXPECT_TRUE(a) << a.error().message();
    return a ? a->ID : 0;
  }
  void Link(const std::string& owner_type, int64_t owner, int64_t asset) {
    auto l = db().ClientAssetLink()
                 .Create()
                 .SetAssetID(asset)
                 .SetOwnerType(owner_type)
                 .SetOwnerID(owner)
                 .SetRole("icon")
                 .Save(ctx_);
    ASSERT_TRUE(l) << l.error().message();
  }
  // A failed count gives -1, which no expected number of rows can equal.
  int64_t Links() { return db().ClientAssetLink().Query().Count(ctx_).value_or(-1); }
  int64_t Assets() { return db().ClientAsset().Query().Count(ctx_).value_or(-1); }
  bool AssetExists(int64_t id) {
    return db().ClientAsset().Query().Where(ent::clientasset::IDEQ(id)).Exist(ctx_).value_or(false);
  }
  // Runs SQL text on the service's database (a trigger that makes a write fail, say).
  void Exec(const std::string& sql) {
    // A trigger made here stays in the database, so it acts on later writes of the same test too.
    auto st = db().driver()->Run(ctx_, [&](sqlite::Connection& c) { return c.ExecScript(sql); });
    ASSERT_TRUE(st) << sql << ": " << st.error().message();
  }

  base::Context ctx_ = base::Context::Background();
  testsupport::TempDir dir_;
  // Declared after dir_ and so destroyed before it: the fixture lets go of the service before the
  // directory object ends.
  std::shared_ptr<Server> s_;
};

}  // namespace clientserver::testing
