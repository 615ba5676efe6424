// The engine's cache of the bitmaps met on the root display list (their
// decoded pixels, shared with the movie, not copied), bounded by a byte
// budget and evicted oldest stamp first. Stamps are frame numbers, so after a
// jump backwards an entry found there is the first to go.
//
// Owned by one engine and used on its thread only; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/render/frame.h"

namespace vorlux::engine {

struct BitmapCacheKey {
  std::uint64_t hash = 0;  // bitmap_content_hash of the pixels
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t id = 0;
  bool operator==(const BitmapCacheKey&) const = default;
};

struct BitmapCacheEntry {
  render::SharedBytes rgba;  // the decoded pixels, shared with the dictionary
  BitmapCacheKey key;
  std::uint32_t stamp = 0;      // frame of insertion or of the last hit
  std::uint32_t hit_count = 1;  // 1 at insertion, plus one per hit
};

struct BitmapCacheKeyHash {
  std::size_t operator()(const BitmapCacheKey& k) const;
};

inline constexpr std::uint64_t kBitmapCacheBudgetMib = 256;
inline constexpr std::uint64_t kBytesPerMib = 1'048'576;

struct BitmapCache {
  std::unordered_map<BitmapCacheKey, BitmapCacheEntry, BitmapCacheKeyHash> entries;
  std::uint64_t budget_mib = kBitmapCacheBudgetMib;
  std::uint64_t current_bytes = 0;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
};

// 64-bit FNV-1a of the first 4096 bytes (all of them when fewer).
std::uint64_t bitmap_content_hash(std::span<const std::uint8_t> rgba);

// The entry under `key`, stamped with `frame`, or nullptr (a miss). The
// pointer is valid until the next insertion.
const BitmapCacheEntry* bitmap_cache_lookup(BitmapCache& cache, const BitmapCacheKey& key, std::uint32_t frame);

// Stores a new entry for a key that a lookup has just missed, first evicting
// the oldest entries while the budget would be exceeded. A copy larger than
// the budget empties the cache and is stored all the same.
void bitmap_cache_insert(BitmapCache& cache, const BitmapCacheKey& key, render::SharedBytes rgba,
                         std::uint32_t frame);

}  // namespace vorlux::engine
