// The per-pixel paint stage of the software rasteriser: gradients through
// their ramp and bitmap fills sampled nearest or bilinear, each colour then
// blended as every other source.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/cpu/raster.h"
#include "engine/cpu/raster_spans.h"
#include "engine/render/paint.h"

namespace vorlux::render {
namespace {

using namespace raster_detail;

// Paint-space coordinates beyond this are brought in before any conversion
// to integers (a bitmap side is far smaller).
constexpr float kCoordLimit = 1.0e9f;

inline void put(std::uint8_t* px, const std::uint8_t* c) {
  const std::uint8_t a = c[3];
  if (a == 0) return;
  if (a == 255) {
    px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
  } else {
    blend_pixel(px, c[0], c[1], c[2], a);
  }
}

// Walks the item's covered pixels with their paint-space point: f(px, x, y)
// for each pixel not clipped away.
template <class F>
void for_each_painted(ImageView image, const DrawItem& item, const std::uint8_t* clip, F&& f) {
  const PaintMatrix& m = item.paint.to_paint;
  const Layout layout = layout_of(image);
  for_each_span(grid_of(image), item.mesh, [&](std::int64_t row, std::int64_t begin, std::int64_t end) {
    const float yc = float(row) + 0.5f;
    std::uint8_t* px = image.rgba.data() + layout.at(row, begin) * 4;
    if (clip == nullptr) {
      for (std::int64_t col = begin; col < end; ++col, px += 4) {
        const float xc = float(col) + 0.5f;
        f(px, m.a * xc + m.c * yc + m.tx, m.b * xc + m.d * yc + m.ty);
      }
      return;
    }
    const std::uint8_t* in = clip + std::size_t(row) * image.width + std::size_t(begin);
    for (std::int64_t col = begin; col < end; ++col, px += 4) {
      if (*in++ == 0) continue;
      const float xc = float(col) + 0.5f;
      f(px, m.a * xc + m.c * yc + m.tx, m.b * xc + m.d * yc + m.ty);
    }
  });
}

void draw_gradient(ImageView image, const DrawItem& item, const std::uint8_t* clip) {
  GradientRamp ramp;
  build_ramp(item.paint, ramp);
  if (item.color_transform != swf::ColorTransform::neutral()) {
    for (std::size_t i = 0; i < ramp.size(); i += 4) transform_rgba(&ramp[i], item.color_transform);
  }
  // One loop for each kind and spread, so that no pixel tests them.
  const float focal = item.paint.focal;
  with_gradient_kind(item.paint, [&]<PaintKind K, SpreadMode S>() {
    for_each_painted(image, item, clip, [&](std::uint8_t* px, float x, float y) {
      put(px, &ramp[std::size_t(gradient_index_of<K, S>(focal, x, y)) * 4]);
    });
  });
}

// The texel index along one axis: wrapped into 0..n-1 when repeating, else
// held at the nearest edge.
inline std::uint32_t texel_at(std::int64_t i, std::uint32_t n, bool repeat) {
  if (std::uint64_t(i) < n) return std::uint32_t(i);
  if (repeat) {
    const std::int64_t r = i % std::int64_t(n);
    return std::uint32_t(r < 0 ? r + n : r);
  }
  return std::uint32_t(i < 0 ? 0 : i >= std::int64_t(n) ? n - 1 : i);
}

inline float clamp_coord(float v) {
  if (!(v == v)) return 0.0f;
  return v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v;
}

void draw_bitmap_fill(ImageView image, const DrawItem& item, const std::uint8_t* clip) {
  if (!item.mesh.bitmap) return;
  const MeshBitmap& bitmap = *item.mesh.bitmap;
  const std::uint32_t bw = bitmap.width, bh = bitmap.height;
  if (bw == 0 || bh == 0 || bitmap.rgba.size() / 4 / bw < bh) return;
  const std::uint8_t* texels = bitmap.rgba.data();
  const bool repeat = item.paint.repeat;
  const bool transformed = item.color_transform != swf::ColorTransform::neutral();
  const auto finish = [&](std::uint8_t* px, std::uint8_t* c) {
    if (transformed) transform_rgba(c, item.color_transform);
    put(px, c);
  };
  if (!item.paint.smooth) {
    for_each_painted(image, item, clip, [&](std::uint8_t* px, float x, float y) {
      const std::uint32_t tx = texel_at(std::int64_t(std::floor(clamp_coord(x))), bw, repeat);
      const std::uint32_t ty = texel_at(std::int64_t(std::floor(clamp_coord(y))), bh, repeat);
      std::uint8_t c[4];
      std::memcpy(c, texels + (std::size_t(ty) * bw + tx) * 4, 4);
      finish(px, c);
    });
    return;
  }
  // Bilinear between the four texel centres around the point, weights in
  // 1/256, colours averaged premultiplied by their alpha.
  for_each_painted(image, item, clip, [&](std::uint8_t* px, float x, float y) {
    const float fx = clamp_coord(x) - 0.5f, fy = clamp_coord(y) - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const std::uint32_t wx = std::uint32_t((fx - x0f) * 256.0f), wy = std::uint32_t((fy - y0f) * 256.0f);
    const std::int64_t x0 = std::int64_t(x0f), y0 = std::int64_t(y0f);
    const std::uint32_t xs[2] = {texel_at(x0, bw, repeat), texel_at(x0 + 1, bw, repeat)};
    const std::uint32_t ys[2] = {texel_at(y0, bh, repeat), texel_at(y0 + 1, bh, repeat)};
    const std::uint32_t w[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    const std::uint8_t* t4[4] = {texels + (std::size_t(ys[0]) * bw + xs[0]) * 4,
                                 texels + (std::size_t(ys[0]) * bw + xs[1]) * 4,
                                 texels + (std::size_t(ys[1]) * bw + xs[0]) * 4,
                                 texels + (std::size_t(ys[1]) * bw + xs[1]) * 4};
    if ((t4[0][3] & t4[1][3] & t4[2][3] & t4[3][3]) == 255) {
      // Four opaque texels: the weights sum to 65536, so the premultiplied
      // average below is exactly the plain one, and opaque.
      std::uint8_t c[4] = {0, 0, 0, 255};
      for (int ch = 0; ch < 3; ++ch) {
        c[ch] = std::uint8_t((w[0] * t4[0][ch] + w[1] * t4[1][ch] + w[2] * t4[2][ch] + w[3] * t4[3][ch]) >> 16);
      }
      finish(px, c);
      return;
    }
    std::uint64_t sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      const std::uint8_t* t = t4[k];
      const std::uint64_t wa = std::uint64_t(w[k]) * t[3];
      sum[0] += wa * t[0];
      sum[1] += wa * t[1];
      sum[2] += wa * t[2];
      sum[3] += wa;
    }
    std::uint8_t c[4] = {0, 0, 0, std::uint8_t(sum[3] >> 16)};
    if (sum[3] != 0) {
      for (int ch = 0; ch < 3; ++ch) c[ch] = std::uint8_t(std::min<std::uint64_t>(255, sum[ch] / sum[3]));
    }
    finish(px, c);
  });
}

}  // namespace

void draw_painted_item(ImageView image, const DrawItem& item, const std::uint8_t* clip) {
  switch (item.paint.kind) {
    case PaintKind::kSolid:
      return item.mesh.bitmap ? draw_textured_item(image, item, clip) : draw_solid_item(image, item, clip);
    case PaintKind::kLinearGradient:
    case PaintKind::kRadialGradient:
    case PaintKind::kFocalGradient:
      return draw_gradient(image, item, clip);
    case PaintKind::kBitmapFill:
      return draw_bitmap_fill(image, item, clip);
  }
}

void draw_item(ImageView image, const DrawItem& item, const std::uint8_t* clip) {
  if (item.mesh.indices.empty()) return;
  draw_painted_item(image, item, clip);
}

}  // namespace vorlux::render
