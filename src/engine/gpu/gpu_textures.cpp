/*
 * Keeps GPU textures for bitmaps and gradient ramps between frames, so that unchanged content is
 * not uploaded again. Both caches look content up by hash and stamp what they hand out with the
 * frame number. BitmapTextures evicts the least recently used textures in end_frame once over its
 * byte budget, while RampAtlas reuses rows of one fixed texture on demand. What was used in the
 * current frame is not evicted, so lookups and end_frame must be given the same number for one
 * frame.
 */
#include "engine/gpu/gpu_textures.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vorlux::render {
namespace gpu = platform::gpu;
namespace {

constexpr std::uint64_t kMul0 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kMul1 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kMul2 = 0x165667B19E3779F9ull;

// r must be 1 to 63, as a shift by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Each step can be undone (the multipliers are odd), so different inputs stay different while high
// bits spread into low ones.
inline std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= kMul1;
  h ^= h >> 29;
  h *= kMul2;
  h ^= h >> 32;
  return h;
}

}  // namespace

std::uint64_t content_hash(std::span<const std::uint8_t> bytes) {
  // Four independent lanes of 8 bytes each per step, so the multiplies
  // overlap; the tail and the length are folded in at the end.
  std::uint64_t lane[4] = {kMul0, kMul1, kMul2, kMul0 ^ kMul1};
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 32) {
    for (int i = 0; i < 4; ++i) lane[i] = rotl(lane[i] + load64(p + i * 8) * kMul1, 31) * kMul0;
    p += 32;
    n -= 32;
  }
  // Different rotations make the result depend on which lane held which data.
  std::uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
  while (n >= 8) {
    h = rotl(h ^ (load64(p) * kMul1), 27) * kMul0 + kMul2;
    p += 8;
    n -= 8;
  }
  std::uint64_t tail = 0;
  // At most 7 bytes remain and the rest of `tail` stays zero. Folding in the length below
  // separates inputs such as {1} and {1, 0}, whose tails are equal.
  std::memcpy(&tail, p, n);
  h = rotl(h ^ (tail * kMul2), 23) * kMul1;
  return mix(h ^ (bytes.size() * kMul0));
}

std::uint64_t BitmapTextures::hash_of(const SharedBytes& texels) {
  const auto& holder = texels.shared();
  if (!holder) return content_hash(texels);
  KnownHash& known = hashes_[holder.get()];
  // The memo is keyed by address, which may be reused after a buffer is freed. The weak reference
  // then no longer matches the new holder and the bytes are hashed again. Bytes must not change
  // while their holder lives, or the old hash would be returned.
  if (known.holder.lock() != holder) known = {holder, content_hash(texels)};
  return known.hash;
}

const gpu::Texture2D* BitmapTextures::find(const MeshBitmap& bitmap, std::uint64_t frame) {
  // The dimensions are part of the key because equal bytes can be a 2 by 8 or a 4 by 4 picture.
  const Key key{hash_of(bitmap.rgba), bitmap.rgba.size(), bitmap.width, bitmap.height};
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.last_used = frame;
    return &it->second.texture;
  }
  auto texture = gpu::Texture2D::create(bitmap.width, bitmap.height);
  // Nothing has been stored yet, so a later call with the same bitmap tries again.
  if (!texture) return nullptr;
  const std::uint64_t bytes = std::uint64_t{bitmap.width} * bitmap.height * 4;
  std::span<const std::uint8_t> texels = bitmap.rgba;
  // The upload gets exactly width * height * 4 bytes: short data is filled up with zeros and long
  // data cut. A 4 by 4 bitmap with 60 bytes gets a transparent last pixel.
  if (texels.size() != bytes) {
    try {
      padded_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    std::memcpy(padded_.data(), texels.data(), std::min<std::uint64_t>(bytes, texels.size()));
    texels = padded_;
  }
  texture.value().upload_rows(0, bitmap.height, texels);
  // Swapping with an empty vector gives the memory back, which clear() would not. It follows the
  // upload because `texels` may point into this buffer.
  if (!padded_.empty()) std::vector<std::uint8_t>().swap(padded_);
  ++uploads_;
  held_ += bytes;
  auto [it, inserted] = entries_.emplace(key, Entry{std::move(texture).value(), bytes, frame});
  return &it->second.texture;
}

void BitmapTextures::end_frame(std::uint64_t frame) {
  // Sweeps dead memo entries only once they may have piled up: with 10 textures, from 85 hashes
  // on.
  if (hashes_.size() > 2 * entries_.size() + 64) {
    std::erase_if(hashes_, [](const auto& known) { return known.second.holder.expired(); });
  }
  while (held_ > budget_) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.last_used == frame) continue;
      if (oldest == entries_.end() || it->second.last_used < oldest->second.last_used) oldest = it;
    }
    if (oldest == entries_.end()) return;  // all in use this frame: kept until a later one
    // Subtracts the amount find added for this entry, keeping held_ equal to the sum over the
    // entries.
    held_ -= oldest->second.bytes;
    entries_.erase(oldest);
  }
}

std::optional<RampAtlas> RampAtlas::create() {
  auto texture = gpu::Texture2D::create(256, kRows);
  if (!texture) return std::nullopt;
  return RampAtlas(std::move(texture).value());
}

RampAtlas::Key RampAtlas::key_of(const Paint& paint) {
  Key k;
  // Limited to 1..kMaxGradientStops, which also bounds the buffer in hash_of.
  k.count = std::uint8_t(std::max<std::size_t>(1, std::min<std::size_t>(paint.stop_count, kMaxGradientStops)));
  k.interpolation = paint.interpolation;
  // build_ramp reads the first stop even of a paint without stops.
  std::copy_n(paint.stops.begin(), k.count, k.stops.begin());
  return k;
}

std::uint64_t RampAtlas::hash_of(const Key& key) {
  // Two header bytes and five per stop, so two stops hash 12 bytes. Writing the fields out keeps
  // struct padding out of the hash.
  std::uint8_t bytes[2 + kMaxGradientStops * 5];
  bytes[0] = key.count;
  bytes[1] = std::uint8_t(key.interpolation);
  std::size_t n = 2;
  for (std::size_t i = 0; i < key.count; ++i) {
    bytes[n++] = key.stops[i].ratio;
    for (std::uint8_t c : key.stops[i].rgba) bytes[n++] = c;
  }
  return content_hash(std::span(bytes, n));
}

std::optional<std::uint32_t> RampAtlas::row(const Paint& paint, std::uint64_t frame) {
  const Key key = key_of(paint);
  const std::uint64_t hash = hash_of(key);
  if (auto it = rows_.find(hash); it != rows_.end()) {
    Slot& slot = slots_[it->second];
    // The full key is compared because two gradients may share a hash; such a clash counts as a
    // miss and takes another row.
    if (slot.used && slot.key == key) {
      slot.last_used = frame;
      return it->second;
    }
  }
  // A free row, else the least recently used one not needed by this frame.
  std::optional<std::uint32_t> pick;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    const Slot& s = slots_[r];
    if (!s.used) {
      pick = r;
      break;
    }
    // Rows handed out in this frame are passed over, so a returned row keeps its ramp until the
    // frame number changes. If that rules out every row, the caller gets no value.
    if (s.last_used != frame && (!pick || s.last_used < slots_[*pick].last_used)) pick = r;
  }
  if (!pick) return std::nullopt;
  Slot& slot = slots_[*pick];
  if (slot.used) {
    // After a hash clash the index may already point to another row, so the entry is removed only
    // if it still names this one.
    if (auto old = rows_.find(hash_of(slot.key)); old != rows_.end() && old->second == *pick) rows_.erase(old);
  }
  slot.key = key;
  slot.used = true;
  slot.last_used = frame;
  rows_[hash] = *pick;
  build_ramp(paint, ramp_);
  texture_.upload_rows(*pick, 1, ramp_);
  ++uploads_;
  return pick;
}

}  // namespace vorlux::render
