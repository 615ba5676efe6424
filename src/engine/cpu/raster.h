// The software triangle rasteriser: no anti-aliasing, coverage by pixel
// centres (a pixel belongs to a triangle when its centre (x + 0.5, y + 0.5)
// lies inside it; a centre exactly on an edge belongs to it when the edge is
// a left edge or a horizontal top edge, so triangles that share an edge never
// both cover a pixel and a mesh covers each pixel inside it once), a paint
// evaluated per covered pixel and straight-alpha source-over blending in
// 8-bit integers.
//
// The functions draw into a caller-owned image and allocate nothing. Every
// write is bounds-checked against the image, every texel read against the
// bitmap; triangles with an index out of range are skipped.
#pragma once

#include <cstdint>
#include <span>

#include "engine/render/frame.h"

namespace vorlux::render {

// A work image: width * height RGBA8 pixels, rows top first. Pixels whose four
// bytes do not all lie inside `rgba` are never written, nor pixels outside
// the window: columns [x0, x1) of rows [y0, y1) (by default the whole image).
//
// The buffer may hold only a box of the image: `stride` pixels a row from
// column `left` of row `top`, so that pixel (x, y) lies at index
// (y - top) * stride + x - left (a stride of 0 is the width). Coverage,
// paints and clips stay in the image's own pixels, whatever the buffer holds;
// pixels outside the box are never written.
struct ImageView {
  std::span<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = UINT32_MAX;
  std::uint32_t y1 = UINT32_MAX;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t stride = 0;
};

// The colour transform applied in place to one RGBA8 colour (see DrawItem);
// a fully transparent colour is left as it is.
void transform_rgba(std::uint8_t* rgba, const swf::ColorTransform& t);

// A clip, where one is given, is a coverage layer of width * height bytes
// over the image: pixels whose byte is 0 are never written.

// Draws the item's mesh in the item's colour under its colour transform,
// ignoring any bitmap and the paint.
void draw_solid_item(ImageView image, const DrawItem& item, const std::uint8_t* clip = nullptr);

// Draws the item's triangles from its mesh's bitmap by their texture
// coordinates (nothing when it has none or a zero side), each texel under the
// item's colour transform. The item's colour is not read.
void draw_textured_item(ImageView image, const DrawItem& item, const std::uint8_t* clip = nullptr);

// Draws the item's triangles in its gradient or bitmap-fill paint (see
// Paint), each colour under the item's colour transform, blended as above.
// Builds the gradient's ramp on the stack; allocates nothing.
void draw_painted_item(ImageView image, const DrawItem& item, const std::uint8_t* clip = nullptr);

// Any item, by its paint: kSolid with a bitmap by texture coordinates, kSolid
// without one in its colour, other paints per pixel.
void draw_item(ImageView image, const DrawItem& item, const std::uint8_t* clip = nullptr);

// Marks in the coverage layer (width * height bytes) every pixel the item's
// triangles cover, by the same coverage rule, whatever their paint: 255, or
// where a clip is given, the clip's byte.
void cover_item(std::span<std::uint8_t> layer, std::uint32_t width, std::uint32_t height, const DrawItem& item,
                const std::uint8_t* clip = nullptr);

// Source-over blend of (r, g, b, a), a in 1..254, onto the pixel at dst.
inline void blend_pixel(std::uint8_t* dst, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                        std::uint32_t a) {
  if (dst[3] == 255) {
    // The same arithmetic over an opaque pixel: t = 255 * (255 - a) and the
    // new alpha is 255, so each channel is (src * a + dst * (255 - a)) / 255.
    const std::uint32_t keep = 255 - a;
    dst[0] = std::uint8_t((r * a + dst[0] * keep) / 255);
    dst[1] = std::uint8_t((g * a + dst[1] * keep) / 255);
    dst[2] = std::uint8_t((b * a + dst[2] * keep) / 255);
    return;
  }
  if (dst[3] == 0) {
    // Over a transparent pixel t = 0 and the new alpha is a, so the pixel
    // takes the source as it is (as in a blend layer's fresh pixels).
    dst[0] = std::uint8_t(r), dst[1] = std::uint8_t(g), dst[2] = std::uint8_t(b), dst[3] = std::uint8_t(a);
    return;
  }
  const std::uint32_t t = std::uint32_t(dst[3]) * (255 - a);
  const std::uint32_t out_a = a + t / 255;
  const auto channel = [&](std::uint32_t src, std::uint32_t d) {
    const std::uint32_t v = (src * a + (d * t) / 255) / out_a;
    return std::uint8_t(v > 255 ? 255 : v);
  };
  dst[0] = channel(r, dst[0]);
  dst[1] = channel(g, dst[1]);
  dst[2] = channel(b, dst[2]);
  dst[3] = std::uint8_t(out_a);
}

}  // namespace vorlux::render
