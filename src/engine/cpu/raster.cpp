#include "engine/cpu/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/numeric.h"

namespace vorlux::render {
namespace {

// Triangles shorter than this draw nothing.
constexpr double kMinHeight = 0.5;
// Edges whose ends differ by less than this in y count as horizontal; spans
// narrower than it sample their left end.
constexpr double kFlat = 1e-10;

struct Point {
  double x;
  double y;
  double u;
  double v;
};

Point to_point(const Vertex& v) { return {v.position.x, v.position.y, v.uv.x, v.uv.y}; }

// Into 0..1; NaN stays NaN (and later converts to 0).
double clamp01(double s) {
  if (s < 0.0) return 0.0;
  if (s > 1.0) return 1.0;
  return s;
}

// The smaller (larger) of two values, ignoring a NaN one, as fmin and fmax
// do, but inlined on the row path.
inline double min_num(double a, double b) {
  if (a != a) return b;
  return b < a ? b : a;
}
inline double max_num(double a, double b) {
  if (a != a) return b;
  return b > a ? b : a;
}

std::int64_t ceil_i32(double v) { return saturate_cast<std::int32_t>(std::ceil(v)); }
std::int64_t floor_i32(double v) { return saturate_cast<std::int32_t>(std::floor(v)); }

// Sorts three points by ascending y, keeping the given order among equals.
void sort_by_y(Point& a, Point& b, Point& c) {
  if (b.y < a.y) std::swap(a, b);
  if (c.y < b.y) {
    std::swap(b, c);
    if (b.y < a.y) std::swap(a, b);
  }
}

// A triangle prepared for row scanning.
struct Triangle {
  Point top;
  Point mid;
  Point bot;
  double height;
  std::int64_t row_begin;
  std::int64_t row_end;
};

// False when the triangle covers no row of an image `rows` high.
bool prepare(const Vertex& v0, const Vertex& v1, const Vertex& v2, std::uint32_t rows, Triangle& t) {
  t.top = to_point(v0);
  t.mid = to_point(v1);
  t.bot = to_point(v2);
  sort_by_y(t.top, t.mid, t.bot);
  t.height = t.bot.y - t.top.y;
  if (t.height < kMinHeight) return false;
  t.row_begin = std::max<std::int64_t>(0, ceil_i32(t.top.y));
  t.row_end = std::min<std::int64_t>(rows, ceil_i32(t.bot.y) + 1);
  return t.row_begin < t.row_end;
}

// Where one row of a triangle meets its two edges.
struct RowCut {
  double long_x;
  double long_s;
  const Point* short_start;
  const Point* short_end;
  double short_s;
  bool short_flat;
};

[[gnu::always_inline]] inline RowCut cut_row(const Triangle& t, double yc) {
  RowCut cut;
  cut.long_s = clamp01((yc - t.top.y) / t.height);
  cut.long_x = t.top.x + cut.long_s * (t.bot.x - t.top.x);
  if (t.mid.y > yc) {
    cut.short_start = &t.top;
    cut.short_end = &t.mid;
  } else {
    cut.short_start = &t.mid;
    cut.short_end = &t.bot;
  }
  const double dy = cut.short_end->y - cut.short_start->y;
  cut.short_flat = std::abs(dy) < kFlat;
  cut.short_s = cut.short_flat ? 0.0 : clamp01((yc - cut.short_start->y) / dy);
  return cut;
}

// The columns [begin, end) of row `row` from the span lo..hi, limited to the
// image and to the pixels of that row that lie wholly inside its bytes.
[[gnu::always_inline]] inline bool columns(const ImageView& image, std::int64_t row, double lo, double hi, std::int64_t& begin,
             std::int64_t& end) {
  begin = std::max<std::int64_t>(0, floor_i32(lo));
  end = std::min<std::int64_t>(image.width, ceil_i32(hi) + 1);
  const std::uint64_t row_base = std::uint64_t(row) * image.width * 4;
  if (row_base >= image.rgba.size()) return false;
  end = std::min<std::int64_t>(end, std::int64_t((image.rgba.size() - row_base) / 4));
  return begin < end;
}

template <class F>
void for_each_triangle(const Mesh& mesh, F&& draw) {
  const auto& idx = mesh.indices;
  const std::size_t n = mesh.vertices.size();
  for (std::size_t i = 0; i + 3 <= idx.size(); i += 3) {
    const std::uint32_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
    if (a >= n || b >= n || c >= n) continue;
    draw(mesh.vertices[a], mesh.vertices[b], mesh.vertices[c]);
  }
}

std::uint8_t color_byte(float c) {
  const float v = c * 255.0f;
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace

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

void draw_solid_item(ImageView image, const DrawItem& item) {
  std::uint8_t c[4] = {color_byte(item.color.r), color_byte(item.color.g), color_byte(item.color.b),
                       color_byte(item.color.a)};
  if (item.color_transform != swf::ColorTransform::neutral()) transform_rgba(c, item.color_transform);
  const std::uint8_t r = c[0], g = c[1], b = c[2], a = c[3];
  if (a == 0) return;
  const std::uint8_t opaque[4] = {r, g, b, 255};
  for_each_triangle(item.mesh, [&](const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    Triangle t;
    if (!prepare(v0, v1, v2, image.height, t)) return;
    for (std::int64_t row = t.row_begin; row < t.row_end; ++row) {
      const RowCut cut = cut_row(t, double(row) + 0.5);
      double lo = cut.long_x, hi = cut.long_x;
      if (cut.short_flat) {
        lo = min_num(lo, min_num(cut.short_start->x, cut.short_end->x));
        hi = max_num(hi, max_num(cut.short_start->x, cut.short_end->x));
      } else {
        const double xs = cut.short_start->x + cut.short_s * (cut.short_end->x - cut.short_start->x);
        lo = min_num(lo, xs);
        hi = max_num(hi, xs);
      }
      std::int64_t begin, end;
      if (!columns(image, row, lo, hi, begin, end)) continue;
      std::uint8_t* px = image.rgba.data() + (std::size_t(row) * image.width + std::size_t(begin)) * 4;
      std::uint8_t* stop = px + std::size_t(end - begin) * 4;
      if (a == 255) {
        for (; px != stop; px += 4) std::memcpy(px, opaque, 4);
      } else {
        for (; px != stop; px += 4) blend_pixel(px, r, g, b, a);
      }
    }
  });
}

void draw_textured_item(ImageView image, const DrawItem& item) {
  if (!item.mesh.bitmap) return;
  const MeshBitmap& bitmap = *item.mesh.bitmap;
  const std::uint32_t bw = bitmap.width, bh = bitmap.height;
  if (bw == 0 || bh == 0) return;
  const std::uint64_t texel_bytes = bitmap.rgba.size();
  const std::uint8_t* texels = bitmap.rgba.data();
  const float bw_f = float(bw), bh_f = float(bh);
  const float max_tx = float(bw - 1), max_ty = float(bh - 1);
  const bool transformed = item.color_transform != swf::ColorTransform::neutral();

  for_each_triangle(item.mesh, [&](const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    Triangle t;
    if (!prepare(v0, v1, v2, image.height, t)) return;
    for (std::int64_t row = t.row_begin; row < t.row_end; ++row) {
      const RowCut cut = cut_row(t, double(row) + 0.5);
      const double lu = t.top.u + cut.long_s * (t.bot.u - t.top.u);
      const double lv = t.top.v + cut.long_s * (t.bot.v - t.top.v);
      const Point& s0 = *cut.short_start;
      const Point& s1 = *cut.short_end;
      const double sx = s0.x + cut.short_s * (s1.x - s0.x);
      const double su = s0.u + cut.short_s * (s1.u - s0.u);
      const double sv = s0.v + cut.short_s * (s1.v - s0.v);
      double left = cut.long_x, right = sx, ul = lu, vl = lv, ur = su, vr = sv;
      if (sx < cut.long_x) {
        left = sx, right = cut.long_x, ul = su, vl = sv, ur = lu, vr = lv;
      }
      std::int64_t begin, end;
      if (!columns(image, row, min_num(cut.long_x, sx), max_num(cut.long_x, sx), begin, end)) continue;
      const double width = right - left;
      std::uint8_t* px = image.rgba.data() + (std::size_t(row) * image.width + std::size_t(begin)) * 4;
      for (std::int64_t col = begin; col < end; ++col, px += 4) {
        const double tt = width > kFlat ? clamp01((double(col) + 0.5 - left) / width) : 0.0;
        const float u = float(ul + tt * (ur - ul));
        const float v = float(vl + tt * (vr - vl));
        const std::uint32_t tx =
            std::min(bw - 1, saturate_cast<std::uint32_t>(std::clamp(u * bw_f, 0.0f, max_tx)));
        const std::uint32_t ty =
            std::min(bh - 1, saturate_cast<std::uint32_t>(std::clamp(v * bh_f, 0.0f, max_ty)));
        const std::uint64_t at = (std::uint64_t(ty) * bw + tx) * 4;
        if (at + 4 > texel_bytes) continue;
        const std::uint8_t* src = texels + at;
        std::uint8_t tinted[4];
        if (transformed) {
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
