// The GPU renderer's textures, made once and kept from frame to frame: one
// texture per bitmap met (found again by its content, so a bitmap drawn in
// many frames is uploaded once), and one atlas of gradient ramps, a row of
// 256 texels per gradient.
//
// Both belong to the renderer's GL context and are used on its thread with
// the context current. "Frames" are the renderer's own count: what a frame
// uses is never evicted during that frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/render/frame.h"
#include "engine/render/paint.h"
#include "platform/gpu/gl_objects.h"

namespace vorlux::render {

// A 64-bit hash of the bytes, to find content again; not for adversaries
// beyond the picture they could spoil.
std::uint64_t content_hash(std::span<const std::uint8_t> bytes);

class BitmapTextures {
 public:
  // Textures are kept while their texels total at most budget_bytes; beyond
  // that the least recently used ones go, at the end of a frame.
  explicit BitmapTextures(std::uint64_t budget_bytes) : budget_(budget_bytes) {}

  // The texture of the bitmap's texels, uploaded when this content was not
  // met before. Texels missing from a short list are transparent. Null when
  // the device cannot hold it (a side above its limit, out of memory).
  const platform::gpu::Texture2D* find(const MeshBitmap& bitmap, std::uint64_t frame);
  // Evicts least recently used textures not used in `frame` until the
  // budget holds.
  void end_frame(std::uint64_t frame);

  std::size_t count() const { return entries_.size(); }
  std::uint64_t uploads() const { return uploads_; }

 private:
  struct Key {
    std::uint64_t hash;
    std::uint64_t bytes;
    std::uint32_t width;
    std::uint32_t height;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::size_t(k.hash ^ (k.bytes * 0x9E3779B97F4A7C15ull)); }
  };
  struct Entry {
    platform::gpu::Texture2D texture;
    std::uint64_t bytes;
    std::uint64_t last_used;
  };
  // The content hash of shared texels met before, by their holder: a bitmap
  // drawn in every frame is hashed once, not once a frame. Held weakly, so
  // texels that went (and new ones at their address) are hashed anew.
  struct KnownHash {
    std::weak_ptr<const SharedBytes::Bytes> holder;
    std::uint64_t hash = 0;
  };

  std::uint64_t hash_of(const SharedBytes& texels);

  std::uint64_t budget_;
  std::uint64_t held_ = 0;
  std::uint64_t uploads_ = 0;
  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::unordered_map<const void*, KnownHash> hashes_;
  std::vector<std::uint8_t> padded_;  // a short bitmap completed with transparent texels
};

class RampAtlas {
 public:
  static constexpr std::uint32_t kRows = 256;

  // Creates the atlas texture; none when the device refuses it.
  static std::optional<RampAtlas> create();

  // The atlas row holding the ramp of the gradient paint, built and uploaded
  // when this gradient was not met before. None when every row is in use in
  // this frame.
  std::optional<std::uint32_t> row(const Paint& paint, std::uint64_t frame);
  const platform::gpu::Texture2D& texture() const { return texture_; }
  std::uint64_t uploads() const { return uploads_; }

 private:
  // What a ramp is made of: its stops and their blending space.
  struct Key {
    std::uint8_t count = 0;
    GradientInterpolation interpolation = GradientInterpolation::kNormal;
    std::array<GradientStop, kMaxGradientStops> stops{};
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key;
    std::uint64_t last_used = 0;
    bool used = false;
  };

  explicit RampAtlas(platform::gpu::Texture2D texture) : texture_(std::move(texture)), slots_(kRows) {}
  static Key key_of(const Paint& paint);
  static std::uint64_t hash_of(const Key& key);

  platform::gpu::Texture2D texture_;
  std::vector<Slot> slots_;
  std::unordered_map<std::uint64_t, std::uint32_t> rows_;  // key hash -> row
  GradientRamp ramp_{};
  std::uint64_t uploads_ = 0;
};

}  // namespace vorlux::render
