/*
 * Keeps bitmaps in a map keyed by content hash, size and id, and finds the one to evict by a
 * linear scan for the lowest stamp. Lookup and insertion both set the stamp that this scan
 * compares. current_bytes has to equal the summed sizes of the stored pixels, so each erase is
 * preceded by its subtraction.
 */
#include "engine/render_engine/bitmap_cache.h"

#include <algorithm>

namespace vorlux::engine {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr std::size_t kHashedPrefix = 4096;

}  // namespace

std::size_t BitmapCacheKeyHash::operator()(const BitmapCacheKey& k) const {
  std::uint64_t h = k.hash;
  h = (h ^ k.width) * kFnvPrime;
  h = (h ^ k.height) * kFnvPrime;
  h = (h ^ k.id) * kFnvPrime;
  return static_cast<std::size_t>(h);
}

std::uint64_t bitmap_content_hash(std::span<const std::uint8_t> rgba) {
  std::uint64_t h = kFnvOffset;
  const std::size_t n = std::min(rgba.size(), kHashedPrefix);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= rgba[i];
    h *= kFnvPrime;
  }
  return h;
}

const BitmapCacheEntry* bitmap_cache_lookup(BitmapCache& cache, const BitmapCacheKey& key, std::uint32_t frame) {
  auto it = cache.entries.find(key);
  if (it == cache.entries.end()) {
    ++cache.misses;
    return nullptr;
  }
  it->second.stamp = frame;
  ++it->second.hit_count;
  ++cache.hits;
  return &it->second;
}

void bitmap_cache_insert(BitmapCache& cache, const BitmapCacheKey& key, render::SharedBytes rgba,
                         std::uint32_t frame) {
  // An entry already under the key goes first, so its bytes are not counted twice against the
  // budget.
  if (auto old = cache.entries.find(key); old != cache.entries.end()) {
    cache.current_bytes -= old->second.rgba.size();
    cache.entries.erase(old);
  }
  const std::uint64_t budget = cache.budget_mib * kBytesPerMib;
  const std::uint64_t size = rgba.size();
  // Exactly full is allowed: with a budget of 256 MiB, 250 held and 10 arriving, entries go until
  // at most 246 remain. The empty check ends the loop when the bitmap alone is over budget.
  while (budget < cache.current_bytes + size && !cache.entries.empty()) {
    auto oldest = std::min_element(cache.entries.begin(), cache.entries.end(),
                                   [](const auto& x, const auto& y) { return x.second.stamp < y.second.stamp; });
    cache.current_bytes -= oldest->second.rgba.size();
    cache.entries.erase(oldest);
  }
  cache.current_bytes += size;
  BitmapCacheEntry entry;
  entry.rgba = std::move(rgba);
  entry.key = key;
  entry.stamp = frame;
  entry.hit_count = 1;
  cache.entries.insert_or_assign(key, std::move(entry));
}

}  // namespace vorlux::engine
