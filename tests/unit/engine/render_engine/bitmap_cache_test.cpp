/*
 * Exercises a bitmap cache whose functions work on a plain struct, so the tests read its counters
 * and entries directly. The caller passes a frame number as the stamp to each lookup and
 * insertion, and eviction follows those stamps once the byte budget would be exceeded. The content
 * hash is checked separately.
 */
#include "engine/render_engine/bitmap_cache.h"

#include <gtest/gtest.h>

namespace vorlux::engine {
namespace {

// Distinct ids give distinct keys of the same dimensions.
BitmapCacheKey key_of(std::uint16_t id) { return BitmapCacheKey{id * 7ull, 10, 10, id}; }

std::vector<std::uint8_t> bytes(std::uint64_t mib) { return std::vector<std::uint8_t>(mib * kBytesPerMib); }

TEST(BitmapCache, MissInsertThenHitCounts) {
  BitmapCache cache;
  EXPECT_EQ(cache.budget_mib, 256u);
  EXPECT_EQ(bitmap_cache_lookup(cache, key_of(1), 0), nullptr);
  bitmap_cache_insert(cache, key_of(1), {1, 2, 3, 4}, 0);
  EXPECT_EQ(cache.misses, 1u);
  EXPECT_EQ(cache.hits, 0u);
  const BitmapCacheEntry* e = bitmap_cache_lookup(cache, key_of(1), 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(cache.hits, 1u);
  // Insertion itself counts as the first use, so one successful lookup brings this to 2, while
  // cache.hits counts lookups alone.
  EXPECT_EQ(e->hit_count, 2u);
  EXPECT_EQ(e->stamp, 3u);
  EXPECT_EQ(cache.current_bytes, 4u);
  // Keys differ in any field.
  BitmapCacheKey other = key_of(1);
  other.width = 11;
  EXPECT_EQ(bitmap_cache_lookup(cache, other, 3), nullptr);
}

TEST(BitmapCache, EvictsSmallestStampFirst) {
  BitmapCache cache;
  cache.budget_mib = 2;
  bitmap_cache_insert(cache, key_of(1), bytes(1), 1);
  bitmap_cache_insert(cache, key_of(2), bytes(1), 2);
  // A third mebibyte would pass the budget of 2, so the entry stamped 1 has to go before this one
  // is stored.
  bitmap_cache_insert(cache, key_of(3), bytes(1), 3);
  EXPECT_EQ(cache.entries.size(), 2u);
  EXPECT_EQ(cache.current_bytes, 2 * kBytesPerMib);
  EXPECT_FALSE(cache.entries.contains(key_of(1)));
  // A hit at frame 0 after a jump back makes that entry the oldest.
  ASSERT_NE(bitmap_cache_lookup(cache, key_of(3), 0), nullptr);
  // Stamps are now 2 for key 2 and 0 for key 3: a lookup overwrites the stamp even with a smaller
  // one, so the most recently used entry is evicted.
  bitmap_cache_insert(cache, key_of(4), bytes(1), 5);
  EXPECT_FALSE(cache.entries.contains(key_of(3)));
  EXPECT_TRUE(cache.entries.contains(key_of(2)));
}

TEST(BitmapCache, OversizedCopyEmptiesAndIsStored) {
  BitmapCache cache;
  cache.budget_mib = 2;
  bitmap_cache_insert(cache, key_of(1), bytes(1), 1);
  // 3 MiB can never fit in 2, yet the copy is kept after everything else is evicted, leaving
  // current_bytes above the budget.
  bitmap_cache_insert(cache, key_of(2), bytes(3), 2);
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(cache.current_bytes, 3 * kBytesPerMib);
  // The next insertion, even of an empty bitmap, evicts the oversized copy.
  bitmap_cache_insert(cache, key_of(3), {}, 3);
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(cache.current_bytes, 0u);
  EXPECT_TRUE(cache.entries.contains(key_of(3)));
}

TEST(BitmapCache, HashReadsAtMost4096Bytes) {
  // With no bytes to fold in, the result is the FNV-1a 64-bit offset basis.
  EXPECT_EQ(bitmap_content_hash({}), 14695981039346656037ull);
  const std::uint8_t a[] = {'a'};
  EXPECT_EQ(bitmap_content_hash(a), 0xaf63dc4c8601ec8cull);  // FNV-1a 64 of "a"
  std::vector<std::uint8_t> x(5000, 1), y(5000, 1);
  // Index 4096 is the first byte past the limit and 4095 the last one hashed, so only the second
  // change alters the result.
  y[4096] = 2;
  EXPECT_EQ(bitmap_content_hash(x), bitmap_content_hash(y));
  y[4095] = 2;
  EXPECT_NE(bitmap_content_hash(x), bitmap_content_hash(y));
}

}  // namespace
}  // namespace vorlux::engine
