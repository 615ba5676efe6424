// The records that cross the renderer boundary: what the engine asks a
// renderer to draw (DrawItem, Mesh and its parts) and what it gets back
// (RgbaFrame). Plain values; each is owned by whoever holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlux::render {

// Four floats from 0 to 1: red, green, blue, alpha.
struct ColorF {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
  bool operator==(const ColorF&) const = default;
};

inline constexpr ColorF kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr ColorF kGrey{0.5f, 0.5f, 0.5f, 1.0f};

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Vec2&) const = default;
};

// A packed RGBA8 colour: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31,
// so its little-endian bytes are one RGBA pixel.
using PackedColor = std::uint32_t;

inline constexpr PackedColor pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return PackedColor(r) | PackedColor(g) << 8 | PackedColor(b) << 16 | PackedColor(a) << 24;
}

// An image of RGBA8 pixels, straight alpha, rows top first, no row padding:
// rgba.size() == width * height * 4.
struct RgbaFrame {
  std::vector<std::uint8_t> rgba;
  double timestamp = 0.0;
  std::uint32_t frame_index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A frame of the given size with every pixel set to the background colour.
// Throws std::bad_alloc when the buffer cannot be had.
RgbaFrame make_background_frame(std::uint32_t width, std::uint32_t height, PackedColor background);

// Makes `frame` such a frame in place, keeping its buffer when that is large
// enough (no allocation then); timestamp and frame_index become 0. Throws
// std::bad_alloc when a larger buffer cannot be had.
void fill_background_frame(RgbaFrame& frame, std::uint32_t width, std::uint32_t height, PackedColor background);

struct Vertex {
  ColorF color;   // the producer's record; renderers never read it
  Vec2 position;  // output pixels, origin top-left, y down
  Vec2 uv;        // (0, 0) top-left of the bitmap, (1, 1) bottom-right
  bool operator==(const Vertex&) const = default;
};

// The producer's record of an index range and its colour; renderers never read it.
struct MeshBatch {
  ColorF color;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  bool operator==(const MeshBatch&) const = default;
};

// RGBA8 texels, rows top first, width * 4 bytes a row. The list may be shorter
// than width * height * 4: texels past its end are absent and not drawn.
struct MeshBitmap {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const MeshBitmap&) const = default;
};

// Triangles as index triples into vertices (a remainder of one or two indices
// is ignored). With a bitmap the mesh is drawn from its texels, without one in
// the DrawItem's colour.
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<MeshBatch> batches;
  std::optional<MeshBitmap> bitmap;
  bool operator==(const Mesh&) const = default;
};

struct DrawItem {
  Mesh mesh;
  ColorF color;  // fill of an untextured mesh; never tints a bitmap
};

}  // namespace vorlux::render
