/*
 * Drives the cache with made-up textures and a recording device, then compares the ids that Unload
 * released with those stored. That comparison catches both a texture that was lost and one
 * released twice. The key test fixes the exact text, because a change in rounding would change
 * which shapes share a texture.
 */
#include "canvas/cache.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace canvas {
namespace {

TEST(CacheKeys, Format) {
  const Color black{0, 0, 0, 255};
  EXPECT_EQ(shadowCacheKey(black, 8, 120, 40, shadowCacheKey(black, 6, 0, 0, "rrect")),
            "000000ff|8|120x40|000000ff|6|0x0|rrect");
  // Whole numbers round half to even, as the exact binary value does.
  EXPECT_EQ(shadowCacheKey({0x12, 0xab, 0x0c, 0x80}, 2.5f, 20.5f, 19.75f, "x"), "12ab0c80|2|20x20|x");
  // 1.005 as a float lies just below 1.005, so two decimals give 1.00, not 1.01.
  EXPECT_EQ(bezierCacheKey({0, 0}, {1.005f, -2}, {3.25f, 4}, {10, 12.5f}, 1.5f),
            "bezier|0.00,0.00|1.00,-2.00|3.25,4.00|10.00,12.50|1.50");
}

class CacheTest : public ::testing::Test {
 protected:
  RecordingDevice device;
  std::unique_ptr<SharedCache> cache = NewSharedCache();

  static std::string key(size_t i) { return "k" + std::to_string(i); }
  // Ids start at 1, because a draw with id 0 means no texture.
  static Texture tex(size_t i) { return {TextureId(i + 1), 4, 4}; }

  std::vector<TextureId> unloadedSorted() {
    // Unload walks a hash map, whose order is not fixed, so the ids are compared sorted.
    auto u = device.unloaded;
    std::sort(u.begin(), u.end());
    return u;
  }
};

TEST_F(CacheTest, FirstInFirstOut) {
  for (size_t i = 0; i < kCacheEntries; i++) cache->storeShadow(key(i), tex(i));
  EXPECT_EQ(cache->lookupShadow(key(0)), tex(0)) << "looking up does not save it";
  // The cache is exactly full here, so this key, number 1025, pushes out k0.
  cache->storeShadow(key(kCacheEntries), tex(kCacheEntries));
  EXPECT_EQ(cache->lookupShadow(key(0)), std::nullopt);
  EXPECT_EQ(cache->lookupShadow(key(1)), tex(1));
  EXPECT_EQ(cache->lookupShadow(key(kCacheEntries)), tex(kCacheEntries));

  // The evicted texture was kept aside: Unload releases all of them once.
  cache->Unload(device);
  std::vector<TextureId> all;
  for (size_t i = 0; i <= kCacheEntries; i++) all.push_back(tex(i).id);
  EXPECT_EQ(unloadedSorted(), all);
}

TEST_F(CacheTest, StoringAgainKeepsThePlace) {
  const Texture a1{90001, 4, 4}, a2{90002, 4, 4}, a3{90003, 4, 4};
  cache->storeShadow("a", a1);
  cache->storeShadow("a", a1);  // the same texture: nothing retired
  cache->storeShadow("a", a2);  // a new one: the old is retired
  EXPECT_EQ(cache->lookupShadow("a"), a2);
  // "a" already holds one place, so 1023 more keys fill the cache without evicting anything.
  for (size_t i = 1; i < kCacheEntries; i++) cache->storeShadow(key(i), tex(i));
  cache->storeShadow("a", a3);
  EXPECT_EQ(cache->lookupShadow(key(1)), tex(1)) << "storing \"a\" again took no new place";
  cache->storeShadow("new", tex(kCacheEntries));
  EXPECT_EQ(cache->lookupShadow("a"), std::nullopt) << "\"a\" is still the oldest key";
  EXPECT_EQ(cache->lookupShadow(key(1)), tex(1));

  cache->Unload(device);
  std::vector<TextureId> all;
  for (size_t i = 1; i <= kCacheEntries; i++) all.push_back(tex(i).id);
  // These three ids lie above 1025, the highest id in the list so far, so appending them keeps it
  // sorted.
  all.insert(all.end(), {a1.id, a2.id, a3.id});
  EXPECT_EQ(unloadedSorted(), all);
}

TEST_F(CacheTest, UsableAfterUnload) {
  cache->storeShadow("a", tex(0));
  cache->Unload(device);
  EXPECT_EQ(cache->lookupShadow("a"), std::nullopt);
  cache->storeShadow("a", tex(1));
  EXPECT_EQ(cache->lookupShadow("a"), tex(1));
  // Forgets the first release, so the check below sees only what the second Unload does.
  device.unloaded.clear();
  cache->Unload(device);
  EXPECT_EQ(device.unloaded, std::vector<TextureId>{tex(1).id});
}

}  // namespace
}  // namespace canvas
