// Dropping the icon links of removed cached apps, and the images left without any link.
#include "clientserver/assets/asset_links.hpp"

#include <gtest/gtest.h>

#include "tests/ent/fixture.hpp"

namespace clientserver {
namespace {

class AssetLinks : public ent::testing::EntTest {
 protected:
  int64_t Asset(const std::string& bytes) {
    auto a = db().ClientAsset()
                 .Create()
                 .SetSha256("sha-" + bytes)
                 .SetMediaType("image/png")
                 .SetSize(static_cast<int64_t>(bytes.size()))
                 .SetData(bytes)
                 .Save(ctx_);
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
  int64_t Links() { return db().ClientAssetLink().Query().Count(ctx_).value_or(-1); }
  bool AssetExists(int64_t id) {
    return db().ClientAsset().Query().Where(ent::clientasset::IDEQ(id)).Exist(ctx_).value_or(false);
  }
};

TEST_F(AssetLinks, DropsLinksAndImagesLeftWithoutOne) {
  int64_t only = Asset("only");
  int64_t shared = Asset("shared");
  Link("source_app", 1, only);
  Link("source_app", 1, shared);
  Link("source_app", 2, shared);
  Link("source_app", 3, shared);
  Link("other_owner", 1, only);  // another owner type with the same id is not touched

  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(ctx_, db(), "source_app", {1, 1, 2}));
  EXPECT_EQ(Links(), 2);
  EXPECT_TRUE(AssetExists(only));  // still named by the other owner type
  EXPECT_TRUE(AssetExists(shared));

  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(ctx_, db(), "source_app", {3}));
  EXPECT_FALSE(AssetExists(shared));
  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(ctx_, db(), "other_owner", {1}));
  EXPECT_FALSE(AssetExists(only));
  EXPECT_EQ(Links(), 0);
}

TEST_F(AssetLinks, NothingToDoForNoPositiveIds) {
  int64_t a = Asset("a");
  Link("source_app", 0, a);
  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(ctx_, db(), "source_app", {}));
  ASSERT_TRUE(deleteClientAssetLinksForOwnerIDs(ctx_, db(), "source_app", {0, -4}));
  EXPECT_EQ(Links(), 1);
  // A link naming an image that is gone already is no error.
  Link("source_app", 9, 12345);
  EXPECT_TRUE(deleteClientAssetLinksForOwnerIDs(ctx_, db(), "source_app", {9}));
}

}  // namespace
}  // namespace clientserver
