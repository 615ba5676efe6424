/*
 * Paints one item's triangles into a caller's RGBA image, in a single colour or from a bitmap, or
 * marks them in a coverage layer of one byte per pixel. The solid and coverage paths receive ready
 * column spans from for_each_span, while the textured path cuts rows itself because it needs the
 * edge fractions to interpolate texture coordinates. A Grid limits what is touched, and a Layout
 * turns image pixels into buffer offsets. A colour transform is applied before the resulting alpha
 * selects skipping, copying or blending.
 */
#include "engine/cpu/raster.h"

#include "engine/cpu/raster_spans.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "engine/render/pixel_block.h"

namespace vorlux::render {
namespace {

using namespace raster_detail;

// Truncates rather than rounds: 0.5 gives 127.5 and so 127. The range tests precede the cast
// because converting an out-of-range float to a byte is undefined.
std::uint8_t color_byte(float c) {
  const float v = c * 255.0f;
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace

// The early return keeps a positive a_add from making a transparent pixel visible. Otherwise a
// channel of 200 with mult 128 and add 10 becomes 100 + 10 = 110.
void transform_rgba(std::uint8_t* px, const swf::ColorTransform& t) {
  if (px[3] == 0) return;
  const auto channel = [](std::int32_t c, std::int32_t mult, std::int32_t add) {
    // floor(c * mult / 256): an arithmetic shift rounds toward minus infinity.
    const std::int32_t v = ((c * mult) >> 8) + add;
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  px[0] = channel(px[0], t.r_mult, t.r_add);
  px[1] = channel(px[1], t.g_mult, t.g_add);
  px[2] = channel(px[2], t.b_mult, t.b_add);
  px[3] = channel(px[3], t.a_mult, t.a_add);
}

void draw_solid_item(ImageView image, const DrawItem& item, const std::uint8_t* clip) {
  std::uint8_t c[4] = {color_byte(item.color.r), color_byte(item.color.g), color_byte(item.color.b),
                       color_byte(item.color.a)};
  if (item.color_transform != swf::ColorTransform::neutral()) transform_rgba(c, item.color_transform);
  const std::uint8_t r = c[0], g = c[1], b = c[2], a = c[3];
  // Tested after the transform, which can itself bring alpha down to 0.
  if (a == 0) return;
  const std::uint8_t opaque[4] = {r, g, b, 255};
  const PixelBlock block(opaque);
  const Layout layout = layout_of(image);
  for_each_span(grid_of(image), item.mesh, [&](std::int64_t row, std::int64_t begin, std::int64_t end) {
    std::uint8_t* px = image.rgba.data() + layout.at(row, begin) * 4;
    std::uint8_t* stop = px + std::size_t(end - begin) * 4;
    if (clip != nullptr) {
      // The clip is indexed by the image's full width even when px walks a narrower boxed buffer,
      // so the two offsets are computed separately.
      for (const std::uint8_t* in = clip + std::size_t(row) * image.width + std::size_t(begin); px != stop;
           px += 4, ++in) {
        if (*in == 0) continue;
        if (a == 255) {
          std::memcpy(px, opaque, 4);
        } else {
          blend_pixel(px, r, g, b, a);
        }
      }
    } else if (a == 255) {
      block.fill(px, std::size_t(end - begin));
    } else {
      for (; px != stop; px += 4) blend_pixel(px, r, g, b, a);
    }
  });
}

void cover_item(std::span<std::uint8_t> layer, std::uint32_t width, std::uint32_t height, const DrawItem& item,
                const std::uint8_t* clip) {
  // One byte per pixel here, so the layer's size is the pixel count without dividing by 4.
  const Grid grid{width, height, layer.size()};
  for_each_span(grid, item.mesh, [&](std::int64_t row, std::int64_t begin, std::int64_t end) {
    const std::size_t first = std::size_t(row) * width + std::size_t(begin);
    std::uint8_t* out = layer.data() + first;
    const std::size_t n = std::size_t(end - begin);
    if (clip == nullptr) {
      std::memset(out, 255, n);
      return;
    }
    // OR keeps marks left by earlier triangles or items where this clip byte is 0.
    for (std::size_t i = 0; i < n; ++i) out[i] |= clip[first + i];
  });
}

void draw_textured_item(ImageView image, const DrawItem& item, const std::uint8_t* clip) {
  if (!item.mesh.bitmap) return;
  const MeshBitmap& bitmap = *item.mesh.bitmap;
  const std::uint32_t bw = bitmap.width, bh = bitmap.height;
  // A zero side would make bw - 1 or bh - 1 wrap around below.
  if (bw == 0 || bh == 0) return;
  const std::uint64_t texel_bytes = bitmap.rgba.size();
  const std::uint8_t* texels = bitmap.rgba.data();
  const float bw_f = float(bw), bh_f = float(bh);
  const float max_tx = float(bw - 1), max_ty = float(bh - 1);
  const bool transformed = item.color_transform != swf::ColorTransform::neutral();
  const Grid grid = grid_of(image);
  const Layout layout = layout_of(image);

  for_each_triangle(item.mesh, [&](const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    Triangle t;
    if (!prepare(v0, v1, v2, image.height, t)) return;
    std::int64_t first_row, end_row;
    window_rows(grid, t, first_row, end_row);
    for (std::int64_t row = first_row; row < end_row; ++row) {
      const RowCut cut = cut_row(t, double(row) + 0.5);
      const double lu = t.top.u + cut.long_s * (t.bot.u - t.top.u);
      const double lv = t.top.v + cut.long_s * (t.bot.v - t.top.v);
      const Point& s0 = *cut.short_start;
      const Point& s1 = *cut.short_end;
      const double sx = s0.x + cut.short_s * (s1.x - s0.x);
      const double su = s0.u + cut.short_s * (s1.u - s0.u);
      const double sv = s0.v + cut.short_s * (s1.v - s0.v);
      // Each end's u and v must swap along with its x, or the texture would be mirrored on rows
      // where the short edge lies left.
      double left = cut.long_x, right = sx, ul = lu, vl = lv, ur = su, vr = sv;
      if (sx < cut.long_x) {
        left = sx, right = cut.long_x, ul = su, vl = sv, ur = lu, vr = lv;
      }
      std::int64_t begin, end;
      if (!columns(grid, row, min_num(cut.long_x, sx), max_num(cut.long_x, sx), begin, end)) continue;
      const double width = right - left;
      std::uint8_t* px = image.rgba.data() + layout.at(row, begin) * 4;
      for (std::int64_t col = begin; col < end; ++col, px += 4) {
        if (clip != nullptr && clip[std::size_t(row) * image.width + std::size_t(col)] == 0) continue;
        // Samples at the pixel centre: for a span from 2.0 to 6.0, column 3 gives (3.5 - 2.0) /
        // 4.0 = 0.375.
        const double tt = width > kFlat ? clamp01((double(col) + 0.5 - left) / width) : 0.0;
        const float u = float(ul + tt * (ur - ul));
        const float v = float(vl + tt * (vr - vl));
        // With bw = 4, u = 0.6 picks texel 2 and u = 1.0 is held at 3. The integer min is still
        // needed because float(bw - 1) can round up for widths beyond 2^24.
        const std::uint32_t tx =
            std::min(bw - 1, saturate_cast<std::uint32_t>(std::clamp(u * bw_f, 0.0f, max_tx)));
        const std::uint32_t ty =
            std::min(bh - 1, saturate_cast<std::uint32_t>(std::clamp(v * bh_f, 0.0f, max_ty)));
        const std::uint64_t at = (std::uint64_t(ty) * bw + tx) * 4;
        // The byte buffer may be shorter than width and height imply; such texels draw nothing.
        if (at + 4 > texel_bytes) continue;
        const std::uint8_t* src = texels + at;
        std::uint8_t tinted[4];
        if (transformed) {
          // Tinted in a copy, since the transform works in place and the bitmap's texels are read
          // again for other pixels.
          std::memcpy(tinted, src, 4);
          transform_rgba(tinted, item.color_transform);
          src = tinted;
        }
        const std::uint8_t ta = src[3];
        if (ta == 0) continue;
        if (ta == 255) {
          px[0] = src[0], px[1] = src[1], px[2] = src[2], px[3] = 255;
        } else {
          blend_pixel(px, src[0], src[1], src[2], ta);
        }
      }
    }
  });
}

}  // namespace vorlux::render
