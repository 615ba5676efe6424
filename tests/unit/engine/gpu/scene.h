// Draw items for the GPU renderer tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/frame.h"

namespace vorlux::render::test_scene {

using Px = std::array<std::uint8_t, 4>;

// Texture coordinates default to zero because solid shapes need none; the helpers below set their
// colour on the item.
inline Vertex vtx(float x, float y, float u = 0.0f, float v = 0.0f) { return {kGrey, {x, y}, {u, v}}; }

inline DrawItem rect(float x0, float y0, float x1, float y1, ColorF color) {
  DrawItem item;
  item.mesh.vertices = {vtx(x0, y0), vtx(x1, y0), vtx(x1, y1), vtx(x0, y1)};
  // Both triangles share the diagonal from corner 0 to corner 2, so replacing one index triple
  // leaves the other half drawable.
  item.mesh.indices = {0, 1, 2, 0, 2, 3};
  item.color = color;
  return item;
}

inline DrawItem triangle(float x0, float y0, float x1, float y1, float x2, float y2, ColorF color) {
  DrawItem item;
  item.mesh.vertices = {vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
  item.mesh.indices = {0, 1, 2};
  item.color = color;
  return item;
}

// A bitmap of w x h texels, each texel a pattern of its coordinates, opaque.
inline MeshBitmap pattern_bitmap(std::uint32_t w, std::uint32_t h) {
  MeshBitmap b;
  b.width = w;
  b.height = h;
  // Widening w first keeps the product out of 32-bit arithmetic.
  std::vector<std::uint8_t> texels(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &texels[(std::size_t(y) * w + x) * 4];
      // Texel (0, 0) is 40, 30, 200, the value tests look for. The casts wrap modulo 256: red
      // reaches 240 at x = 4 and becomes 34 at x = 5, so small bitmaps keep rising steps.
      p[0] = std::uint8_t(40 + x * 50);
      p[1] = std::uint8_t(30 + y * 60);
      p[2] = std::uint8_t(200 - x * 20);
      p[3] = 255;
    }
  }
  b.rgba = std::move(texels);
  return b;
}

// A quad textured with the whole bitmap; its colour must never show.
inline DrawItem textured_rect(float x0, float y0, float x1, float y1, MeshBitmap bitmap) {
  DrawItem item;
  // Coordinates run from 0 to 1 across the quad, stretching the bitmap over it whatever its texel
  // size.
  item.mesh.vertices = {vtx(x0, y0, 0, 0), vtx(x1, y0, 1, 0), vtx(x1, y1, 1, 1), vtx(x0, y1, 0, 1)};
  item.mesh.indices = {0, 1, 2, 0, 2, 3};
  item.mesh.bitmap = std::move(bitmap);
  item.color = {0.0f, 1.0f, 0.0f, 1.0f};
  return item;
}

// Rows are packed without padding, four bytes a pixel. Keep x below the width, since a larger one
// lands in a later row.
inline Px pixel(const RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  Px p;
  std::memcpy(p.data(), f.rgba.data() + (std::size_t(y) * f.width + x) * 4, 4);
  return p;
}

}  // namespace vorlux::render::test_scene
