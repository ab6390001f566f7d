// The image cache: its bound in bytes with the least recently used images going first, images
// too large to keep, and a fill that a deletion overtook.
#include "clientserver/assets/asset_cache.hpp"

#include <gtest/gtest.h>

namespace clientserver {
namespace {

clientAssetCache::Image Image(size_t bytes, char fill = 'x') {
  return {"image/png", std::string(64, 'a'), std::string(bytes, fill)};
}

TEST(AssetCache, KeepsWithinItsBoundDroppingTheLeastRecentlyUsed) {
  clientAssetCache cache(10'000);
  for (int64_t id = 1; id <= 3; ++id) cache.Fill(id, Image(2'000), cache.Ticket());
  ASSERT_NE(cache.Find(1), nullptr);  // 1 is now the most recently used, 2 the least
  for (int64_t id = 4; id <= 5; ++id) cache.Fill(id, Image(2'000), cache.Ticket());
  EXPECT_LE(cache.Bytes(), 10'000u);
  EXPECT_EQ(cache.Find(2), nullptr);
  for (int64_t id : {1, 3, 4, 5}) EXPECT_NE(cache.Find(id), nullptr) << id;
  auto kept = cache.Find(4);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Data, std::string(2'000, 'x'));
  EXPECT_EQ(kept->MediaType, "image/png");

  // Larger than a quarter of the bound: answered, never kept.
  cache.Fill(9, Image(3'000), cache.Ticket());
  EXPECT_EQ(cache.Find(9), nullptr);
  // A second fill of a kept id keeps the first.
  cache.Fill(4, Image(100, 'y'), cache.Ticket());
  EXPECT_EQ(cache.Find(4)->Data, std::string(2'000, 'x'));
}

TEST(AssetCache, DropsDeletedImagesAndRefusesFillsThatADropOvertook) {
  clientAssetCache cache(1 << 20);
  cache.Fill(1, Image(10), cache.Ticket());
  cache.Fill(2, Image(10), cache.Ticket());
  uint64_t before = cache.Ticket();  // a read of image 3 begins
  cache.Drop({1, 3});                // image rows deleted meanwhile
  cache.Fill(3, Image(10), before);  // the read ends: it may have seen a row now gone
  EXPECT_EQ(cache.Find(1), nullptr);
  EXPECT_EQ(cache.Find(3), nullptr);
  EXPECT_NE(cache.Find(2), nullptr);
  cache.Fill(3, Image(10), cache.Ticket());
  EXPECT_NE(cache.Find(3), nullptr);
  cache.Drop({2, 3});
  EXPECT_EQ(cache.Bytes(), 0u);
}

}  // namespace
}  // namespace clientserver
