/*
 * Renders small frames from hand-built draw items and compares the RGBA bytes with values worked
 * out by hand. The helpers build the meshes, render() runs a fresh renderer over a list of items,
 * and pixel() and expect_picture() read the frame back. Three rules underlie the expected values:
 * a pixel belongs to a shape if its centre does, an edge shared by two triangles is drawn by one
 * of them, and blending is integer arithmetic that rounds down. Two tests call draw_textured_item
 * and blend_pixel directly instead of going through a renderer.
 */
#include "engine/cpu/swf_cpu_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cpu/raster.h"

namespace vorlux::render {
namespace {

// Packed colours hold red in the lowest byte and alpha in the highest: 0xFF0000FF reads back as
// {255, 0, 0, 255}, and 0x80402010 as {0x10, 0x20, 0x40, 0x80}.
constexpr PackedColor kOpaqueWhite = 0xFFFFFFFF;
constexpr PackedColor kTransparent = 0x00000000;

// The vertex colour is fixed at grey while the tests expect the item's colour or the bitmap's
// texels, so a grey result would mean that the vertex colour had leaked into the frame. u and v
// matter only when the mesh has a bitmap.
Vertex vtx(float x, float y, float u = 0.0f, float v = 0.0f) { return {kGrey, {x, y}, {u, v}}; }

DrawItem solid(std::vector<Vertex> vertices, std::vector<std::uint32_t> indices, ColorF color) {
  DrawItem item;
  item.mesh.vertices = std::move(vertices);
  item.mesh.indices = std::move(indices);
  item.color = color;
  return item;
}

// The corners run clockwise on screen from (x0, y0), and the two triangles share the diagonal from
// corner 0 to corner 2. Tests with a half-transparent colour rely on that diagonal to expose
// pixels drawn twice.
DrawItem rect(float x0, float y0, float x1, float y1, ColorF color) {
  return solid({vtx(x0, y0), vtx(x1, y0), vtx(x1, y1), vtx(x0, y1)}, {0, 1, 2, 0, 2, 3}, color);
}

// A quad textured with the whole bitmap.
DrawItem textured_rect(float x0, float y0, float x1, float y1, MeshBitmap bitmap) {
  DrawItem item;
  item.mesh.vertices = {vtx(x0, y0, 0, 0), vtx(x1, y0, 1, 0), vtx(x1, y1, 1, 1), vtx(x0, y1, 0, 1)};
  item.mesh.indices = {0, 1, 2, 0, 2, 3};
  item.mesh.bitmap = std::move(bitmap);
  // An opaque green that the bitmap must override: if the item colour reached a textured quad, the
  // exact texel comparisons would fail.
  item.color = {0.0f, 1.0f, 0.0f, 1.0f};
  return item;
}

std::array<std::uint8_t, 4> pixel(const RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  std::array<std::uint8_t, 4> p;
  // Rows are packed without padding, so pixel (2, 1) of a frame 8 wide starts at byte (1 * 8 + 2)
  // * 4 = 40. The caller keeps x and y inside the frame; there is no check here.
  std::memcpy(p.data(), f.rgba.data() + (std::size_t(y) * f.width + x) * 4, 4);
  return p;
}

using Px = std::array<std::uint8_t, 4>;

RgbaFrame render(std::uint32_t w, std::uint32_t h, PackedColor bg, const std::vector<DrawItem>& items) {
  SwfCpuRenderer r(w, h);
  auto frame = r.render(bg, items);
  // EXPECT and not ASSERT, because a fatal gtest assertion returns void and this helper has to
  // return a frame.
  EXPECT_TRUE(frame.ok());
  return std::move(frame).value();
}

// One character per pixel: '.' is the background, '#' the given colour.
void expect_picture(const RgbaFrame& f, const std::vector<std::string>& rows, Px ink, Px paper) {
  // The size checks are fatal because the loops index rows by the frame's own size. A fatal
  // failure leaves only this helper; the calling test carries on.
  ASSERT_EQ(f.height, rows.size());
  for (std::uint32_t y = 0; y < f.height; ++y) {
    ASSERT_EQ(f.width, rows[y].size());
    for (std::uint32_t x = 0; x < f.width; ++x) {
      EXPECT_EQ(pixel(f, x, y), rows[y][x] == '#' ? ink : paper) << "pixel " << x << "," << y;
    }
  }
}

TEST(SwfCpuRenderer, SizeAndEmptyListGiveTheBackground) {
  SwfCpuRenderer r(7, 3);
  EXPECT_EQ(r.size(), (FrameSize{7, 3}));
  auto frame = r.render(0xFF0000FF, {});
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->width, 7u);
  EXPECT_EQ(frame->height, 3u);
  EXPECT_EQ(frame->timestamp, 0.0);
  EXPECT_EQ(frame->frame_index, 0u);
  ASSERT_EQ(frame->rgba.size(), 7u * 3 * 4);
  for (std::size_t i = 0; i < frame->rgba.size(); i += 4) {
    EXPECT_EQ(Px({frame->rgba[i], frame->rgba[i + 1], frame->rgba[i + 2], frame->rgba[i + 3]}),
              Px({255, 0, 0, 255}));
  }
}

TEST(SwfCpuRenderer, TriangleCoverageGolden) {
  // The slanted edge is at x = 6 - 5 * (y - 1) / 4. In row 1, centre 1.5, that is 5.375, so the
  // centres 1.5 to 4.5 are inside and four pixels are drawn. Row 4, centre 4.5, has the edge at
  // 1.625 and keeps only column 1.
  const RgbaFrame f = render(8, 7, kTransparent,
                             {solid({vtx(1, 1), vtx(6, 1), vtx(1, 5)}, {0, 1, 2}, {0, 0, 1, 1})});
  expect_picture(f,
                 {
                     "........",
                     ".####...",
                     ".###....",
                     ".##.....",
                     ".#......",
                     "........",
                     "........",
                 },
                 {0, 0, 255, 255}, {0, 0, 0, 0});
}

TEST(SwfCpuRenderer, WindingDoesNotMatter) {
  const RgbaFrame a = render(8, 7, kTransparent, {solid({vtx(1, 1), vtx(6, 1), vtx(1, 5)}, {0, 1, 2}, kWhite)});
  // Swapping the last two indices reverses the direction of the triangle. Equal bytes mean that
  // back faces are not culled and that the edge rule does not depend on the index order.
  const RgbaFrame b = render(8, 7, kTransparent, {solid({vtx(1, 1), vtx(6, 1), vtx(1, 5)}, {0, 2, 1}, kWhite)});
  EXPECT_EQ(a.rgba, b.rgba);
}

TEST(SwfCpuRenderer, RectangleCoversThePixelsWhoseCentresItHolds) {
  const RgbaFrame f = render(24, 24, kTransparent, {rect(10, 10, 20, 20, kWhite)});
  for (std::uint32_t y = 0; y < 24; ++y) {
    for (std::uint32_t x = 0; x < 24; ++x) {
      // The centres 10.5 to 19.5 lie between the sides 10 and 20, which gives ten columns and ten
      // rows, with 20 itself left out.
      const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
      EXPECT_EQ(pixel(f, x, y), inside ? Px({255, 255, 255, 255}) : Px({0, 0, 0, 0})) << x << "," << y;
    }
  }
}

TEST(SwfCpuRenderer, BlendingTable) {
  struct Case {
    const char* name;
    PackedColor background;
    ColorF color;
    Px expected;
  };
  // Float channels become bytes by rounding down: alpha 0.5 is 127, not 128, so red over white
  // leaves green at 255 * 128 / 255 = 128. The 0.251 is chosen because 0.251 * 255 is just over
  // 64, where 0.25 would give 63. Over a fully transparent background the source colour is kept
  // undimmed and only the alpha falls to 127.
  const Case cases[] = {
      {"half red over opaque white", kOpaqueWhite, {1, 0, 0, 0.5f}, {255, 128, 128, 255}},
      {"half colour over transparent", kTransparent, {0.2f, 0.4f, 0.6f, 0.5f}, {51, 102, 153, 127}},
      {"opaque replaces", 0x80402010, {0.2f, 0.4f, 0.6f, 1.0f}, {51, 102, 153, 255}},
      {"alpha 0 draws nothing", 0x80402010, {1, 1, 1, 0}, {0x10, 0x20, 0x40, 0x80}},
      {"out of range clamps", kTransparent, {2.0f, -1.0f, 0.0f, 7.0f}, {255, 0, 0, 255}},
      // t = 128 * 191 = 24448, A' = 64 + 95 = 159, r = (255*64 + 16*24448/255) / 159 = 112
      {"half-transparent over half-transparent", pack_rgba(16, 32, 48, 128), {1, 1, 1, 0.251f},
       {112, 121, 131, 159}},
      {"NaN channel gives 0", kTransparent, {std::numeric_limits<float>::quiet_NaN(), 1, 1, 1}, {0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    // The centre of pixel (1, 1) is inside the triangle, since 1.5 + 1.5 is less than 4, and it is
    // well clear of the edges, so only the blend decides the result.
    const RgbaFrame f = render(4, 4, c.background, {solid({vtx(0, 0), vtx(4, 0), vtx(0, 4)}, {0, 1, 2}, c.color)});
    EXPECT_EQ(pixel(f, 1, 1), c.expected) << c.name;
  }
}

// Every pixel of a half-transparent square of two triangles is blended
// once: the diagonal they share belongs to one of them only.
TEST(SwfCpuRenderer, HalfTransparentSquareBlendsEveryPixelOnce) {
  // A diagonal pixel blended twice would have green 128 * 128 / 255 = 64 in place of 128, and one
  // that both triangles left out would stay white. Either shows up in the picture.
  const RgbaFrame f = render(12, 12, kOpaqueWhite, {rect(1, 1, 10, 10, {1, 0, 0, 0.5f})});
  expect_picture(f,
                 {
                     "............",
                     ".#########..",
                     ".#########..",
                     ".#########..",
                     ".#########..",
                     ".#########..",
                     ".#########..",
                     ".#########..",
                     ".#########..",
                     ".#########..",
                     "............",
                     "............",
                 },
                 {255, 128, 128, 255}, {255, 255, 255, 255});
}

// A triangle thinner than a row covers the rows whose centres it holds
// (a centre on its top edge counts, one on its bottom edge does not), and
// in them the columns whose centres lie inside it.
TEST(SwfCpuRenderer, SliversCoverOnlyTheRowsWhoseCentresTheyHold) {
  struct Case {
    const char* name;
    Vertex a, b, c;
    std::vector<std::string> picture;
  };
  // In the first case the row centre 2.5 is halfway down the triangle, where its sides are at x =
  // 2 and x = 5, so columns 2 to 4 are drawn. In the last case the sliver spans x = 0 to 1.33 at y
  // = 1.5 and x = 6 to 6.67 at y = 2.5, which holds one centre in each row and leaves a gap
  // between them.
  const Case cases[] = {
      {"0.4 high across a row centre", vtx(1, 2.3f), vtx(7, 2.3f), vtx(3, 2.7f),
       {"........", "........", "..###...", "........"}},
      {"0.4 high between row centres", vtx(1, 2), vtx(7, 2), vtx(3, 2.4f),
       {"........", "........", "........", "........"}},
      {"top edge on a row centre", vtx(1, 2.5f), vtx(7, 2.5f), vtx(3, 2.75f),
       {"........", "........", ".######.", "........"}},
      {"bottom edge on a row centre", vtx(3, 2.25f), vtx(1, 2.5f), vtx(7, 2.5f),
       {"........", "........", "........", "........"}},
      {"a slanted sliver half a row thick", vtx(0, 1.25f), vtx(8, 2.75f), vtx(0, 1.75f),
       {"........", "#.......", "......#.", "........"}},
  };
  for (const Case& c : cases) {
    // expect_picture reports only pixel coordinates, so the trace is what tells the cases apart in
    // a failure.
    SCOPED_TRACE(c.name);
    expect_picture(render(8, 4, kTransparent, {solid({c.a, c.b, c.c}, {0, 1, 2}, kWhite)}), c.picture,
                   {255, 255, 255, 255}, {0, 0, 0, 0});
  }
}

// Shapes that meet leave neither a gap nor a doubly blended pixel between
// them: side by side on a pixel boundary and between pixel centres, and a
// fan of triangles around a point off the grid.
TEST(SwfCpuRenderer, AbuttingShapesShareTheirEdgeOnce) {
  const ColorF half{1, 0, 0, 0.5f};
  const Px once{255, 128, 128, 255};
  // 6.5 is the hard case: the shared side runs exactly through the centres of column 6, and that
  // column must go to one rectangle and not to both or neither.
  for (const float split : {6.0f, 6.5f, 6.3f}) {
    const RgbaFrame f = render(12, 6, kOpaqueWhite, {rect(2, 1, split, 5, half), rect(split, 1, 10, 5, half)});
    for (std::uint32_t y = 0; y < 6; ++y) {
      for (std::uint32_t x = 0; x < 12; ++x) {
        const bool inside = x >= 2 && x < 10 && y >= 1 && y < 5;
        EXPECT_EQ(pixel(f, x, y), inside ? once : Px({255, 255, 255, 255})) << split << ": " << x << "," << y;
      }
    }
  }
  // Eight triangles around (8.3, 7.6) filling the square (2, 2)-(14, 14).
  const float cx = 8.3f, cy = 7.6f;
  // These points go round the border of the square in order, corners included. Those on the sides
  // are unevenly spaced so that the spokes of the fan have different slopes.
  const float ring[][2] = {{2, 2}, {8.7f, 2}, {14, 2}, {14, 9.25f}, {14, 14}, {5.5f, 14}, {2, 14}, {2, 6.1f}};
  DrawItem fan;
  fan.color = half;
  fan.mesh.vertices.push_back(vtx(cx, cy));
  for (const auto& p : ring) fan.mesh.vertices.push_back(vtx(p[0], p[1]));
  // Vertex 0 is the hub and the ring starts at vertex 1. The remainder closes the fan: i = 7 gives
  // the triangle 0, 8, 1.
  for (std::uint32_t i = 0; i < 8; ++i) fan.mesh.indices.insert(fan.mesh.indices.end(), {0, 1 + i, 1 + (i + 1) % 8});
  const RgbaFrame f = render(16, 16, kOpaqueWhite, {fan});
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 14 && y >= 2 && y < 14;
      EXPECT_EQ(pixel(f, x, y), inside ? once : Px({255, 255, 255, 255})) << "fan: " << x << "," << y;
    }
  }
}

TEST(SwfCpuRenderer, FlatBottomEdgeEndsAboveItsRow) {
  const RgbaFrame f = render(16, 8, kTransparent, {solid({vtx(0, 0), vtx(10, 5), vtx(0, 5)}, {0, 1, 2}, kWhite)});
  // The last row is 4, centre 4.5, where the slanted edge is at x = 9.
  for (std::uint32_t x = 0; x < 16; ++x) {
    EXPECT_EQ(pixel(f, x, 4)[3], x < 9 ? 255 : 0) << x;
  }
  for (std::uint32_t x = 0; x < 16; ++x) EXPECT_EQ(pixel(f, x, 5)[3], 0);
}

TEST(SwfCpuRenderer, TexturedTriangleSamplesAcrossItsLastRow) {
  // Left texel red, right texel blue; the bottom edge runs from u = 0 (x = 0)
  // to u = 1 (x = 10), so the last row above it, from x = 0 to 9 with u
  // from 0 to 0.9, shows both halves.
  MeshBitmap bitmap{{255, 0, 0, 255, 0, 0, 255, 255}, 2, 1};
  DrawItem item;
  item.mesh.vertices = {vtx(0, 0, 0, 0), vtx(10, 5, 1, 0), vtx(0, 5, 0, 0)};
  item.mesh.indices = {0, 1, 2};
  item.mesh.bitmap = bitmap;
  const RgbaFrame f = render(16, 8, kTransparent, {item});
  // u is x / 10, so the centre of column 4 has u = 0.45 and falls in texel 0, while column 5 has u
  // = 0.55 and falls in texel 1. Column 9 is empty because its centre 9.5 is beyond the slanted
  // edge at x = 9.
  for (std::uint32_t x = 0; x < 16; ++x) {
    const Px expected = x <= 4 ? Px{255, 0, 0, 255} : (x <= 8 ? Px{0, 0, 255, 255} : Px{0, 0, 0, 0});
    EXPECT_EQ(pixel(f, x, 4), expected) << x;
    EXPECT_EQ(pixel(f, x, 5), Px({0, 0, 0, 0})) << x;
  }
}

TEST(SwfCpuRenderer, BadIndicesAndRemaindersAreSkipped) {
  // Index 7 is out of range for four vertices, so its whole triple is skipped and the next one
  // still starts at the fourth index. Dropping the bad index alone would regroup the rest as 0, 1,
  // 0 and 2, 3, 1, and the second of those covers pixel (4, 1). The trailing 1, 2 is no full
  // triangle.
  DrawItem item = solid({vtx(0, 0), vtx(5, 0), vtx(5, 5), vtx(0, 5)}, {0, 1, 7, 0, 2, 3, 1, 2}, kWhite);
  const RgbaFrame f = render(8, 8, kTransparent, {item});
  // Only the triangle 0, 2, 3 (lower left) is drawn.
  EXPECT_EQ(pixel(f, 1, 4)[3], 255);
  EXPECT_EQ(pixel(f, 4, 1)[3], 0);
  // Vertices without indices and indices without vertices both draw nothing, and neither makes the
  // render fail.
  const RgbaFrame empty = render(8, 8, kTransparent, {solid({vtx(0, 0), vtx(5, 0), vtx(5, 5)}, {}, kWhite),
                                                      solid({}, {0, 1, 2}, kWhite)});
  EXPECT_EQ(empty.rgba, std::vector<std::uint8_t>(8 * 8 * 4, 0));
}

TEST(SwfCpuRenderer, GeometryOutsideTheFrameIsClipped) {
  // 1e12 is far outside the range of a 32-bit integer, so spans have to be cut to the frame for
  // the first rectangle to fill it. The red triangle is wholly outside, and the last one has a NaN
  // corner; neither may fail the render or disturb the white at (5, 5).
  const RgbaFrame f = render(6, 6, kTransparent,
                             {rect(-1e12f, -1e12f, 1e12f, 1e12f, kWhite),
                              solid({vtx(100, 100), vtx(200, 100), vtx(150, 300)}, {0, 1, 2}, {1, 0, 0, 1}),
                              solid({vtx(std::numeric_limits<float>::quiet_NaN(), 0), vtx(3, 3), vtx(0, 5)},
                                    {0, 1, 2}, {0, 0, 1, 1})});
  EXPECT_EQ(pixel(f, 5, 5), Px({255, 255, 255, 255}));
}

TEST(SwfCpuRenderer, OneTexelFillsTheQuadAndColourIsIgnored) {
  const RgbaFrame f = render(8, 8, kTransparent, {textured_rect(1, 1, 6, 6, {{10, 20, 30, 255}, 1, 1})});
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 6 && y >= 1 && y < 6;
      EXPECT_EQ(pixel(f, x, y), inside ? Px({10, 20, 30, 255}) : Px({0, 0, 0, 0}));
    }
  }
}

TEST(SwfCpuRenderer, TexelSamplingGolden) {
  // 2 x 2 texels over a 4 x 4 quad, sampled at the pixel centres: each
  // texel covers 2 x 2 pixels, whichever triangle draws them.
  MeshBitmap bitmap{{1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255}, 2, 2};
  const RgbaFrame f = render(6, 6, kTransparent, {textured_rect(0, 0, 4, 4, bitmap)});
  // The red channel carries the texel's number, and the digits here are those numbers. Column 1
  // has u = 1.5 / 4 = 0.375, which times 2 texels is 0.75, texel 0; column 2 gives 1.25, texel 1.
  const char* expected[] = {"1122..", "1122..", "3344..", "3344..", "......", "......"};
  for (std::uint32_t y = 0; y < 6; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      const char c = expected[y][x];
      EXPECT_EQ(pixel(f, x, y), c == '.' ? Px({0, 0, 0, 0}) : Px({std::uint8_t(c - '0'), 0, 0, 255}))
          << x << "," << y;
    }
  }
}

TEST(SwfCpuRenderer, TexelAlphaRules) {
  MeshBitmap bitmap{{255, 0, 0, 0, 255, 0, 0, 127}, 2, 1};
  // Three pixels share two texels, so column 0 is in the first and column 2 in the second. The
  // centre of column 1 is at u = 0.5, right on the border between them, and is not checked.
  const RgbaFrame f = render(4, 2, kOpaqueWhite, {textured_rect(0, 0, 3, 1, bitmap)});
  EXPECT_EQ(pixel(f, 0, 0), Px({255, 255, 255, 255}));  // alpha 0 is skipped
  EXPECT_EQ(pixel(f, 2, 0), Px({255, 128, 128, 255}));  // blended like a solid
}

TEST(SwfCpuRenderer, ShortBitmapListLeavesMissingTexelsAlone) {
  // 2 x 2 claimed, one row and one texel given: the last texel is absent.
  MeshBitmap bitmap{{9, 9, 9, 255, 8, 8, 8, 255, 7, 7, 7, 255, 6, 6}, 2, 2};
  // The list holds 14 of the 16 bytes that the size calls for. The two bytes left over for the
  // fourth texel do not make a colour, so the green background shows there.
  const RgbaFrame f = render(4, 4, 0xFF00FF00, {textured_rect(0, 0, 4, 4, bitmap)});
  EXPECT_EQ(pixel(f, 0, 0), Px({9, 9, 9, 255}));
  EXPECT_EQ(pixel(f, 3, 0), Px({8, 8, 8, 255}));
  EXPECT_EQ(pixel(f, 0, 3), Px({7, 7, 7, 255}));
  EXPECT_EQ(pixel(f, 3, 3), Px({0, 255, 0, 255}));
  // A zero side draws nothing.
  const RgbaFrame none = render(4, 4, 0xFF00FF00, {textured_rect(0, 0, 4, 4, {{1, 2, 3, 255}, 0, 1})});
  EXPECT_EQ(pixel(none, 1, 1), Px({0, 255, 0, 255}));
}

TEST(SwfCpuRenderer, ItemsAreDrawnInListOrder) {
  const RgbaFrame f = render(8, 8, kTransparent,
                             {rect(0, 0, 5, 5, {1, 0, 0, 1}), textured_rect(2, 2, 7, 7, {{0, 0, 255, 255}, 1, 1}),
                              rect(4, 4, 6, 6, {0, 1, 0, 1})});
  // Each pixel is under a different set of shapes: (1, 1) under red alone, (3, 3) under red and
  // then blue, (5, 5) under blue and then green, and (6, 6) under blue alone. The last item to
  // cover a pixel wins, textured or not.
  EXPECT_EQ(pixel(f, 1, 1), Px({255, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 3, 3), Px({0, 0, 255, 255}));
  EXPECT_EQ(pixel(f, 5, 5), Px({0, 255, 0, 255}));
  EXPECT_EQ(pixel(f, 6, 6), Px({0, 0, 255, 255}));
}

TEST(TexturedRasteriser, DrawsIntoAPartialImageWithoutOverrun) {
  // An image whose buffer ends halfway through its second row.
  std::vector<std::uint8_t> buffer(4 * 4 + 2 * 4, 0);
  // The 24 bytes are six of the sixteen pixels that the size claims. All six have to be filled, so
  // a short buffer limits the drawing but does not cancel it.
  draw_textured_item({buffer, 4, 4}, textured_rect(0, 0, 4, 4, {{5, 5, 5, 255}, 1, 1}));
  for (std::size_t i = 0; i < buffer.size(); i += 4) EXPECT_EQ(buffer[i], 5) << i;
}

TEST(SwfCpuRenderer, ScaleBitmap) {
  SwfCpuRenderer r(4, 2);
  const std::vector<std::uint8_t> two{1, 2, 3, 128, 4, 5, 6, 255};
  // Each texel is stretched over 2 x 2 pixels. Red is (1 * 128 + 255 * 127) / 255 = 127, rounded
  // down from 127.5, and green is (2 * 128 + 255 * 127) / 255 = 128.
  const RgbaFrame f = r.scale_bitmap(two, 2, 1, kOpaqueWhite);
  // The half-transparent texel blended over the white background.
  for (std::uint32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(pixel(f, 0, y), Px({127, 128, 128, 255}));
    EXPECT_EQ(pixel(f, 1, y), Px({127, 128, 128, 255}));
    EXPECT_EQ(pixel(f, 2, y), Px({4, 5, 6, 255}));
    EXPECT_EQ(pixel(f, 3, y), Px({4, 5, 6, 255}));
  }
  // A zero width leaves just the background, whose lowest byte 0x44 comes first in the frame.
  const RgbaFrame zero = r.scale_bitmap(two, 0, 1, 0x11223344);
  for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(zero, x, 1), Px({0x44, 0x33, 0x22, 0x11}));
  // 2 x 2 claimed, one texel short: the missing one keeps the background.
  const RgbaFrame short_list = r.scale_bitmap({two.data(), 8}, 1, 2, 0xFF000000);
  EXPECT_EQ(pixel(short_list, 0, 1), Px({4, 5, 6, 255}));
  // With 7 bytes the second texel lacks its alpha and counts as missing as a whole. The first
  // still blends over black: 2 * 128 / 255 = 1.
  const RgbaFrame missing = r.scale_bitmap({two.data(), 7}, 1, 2, 0xFF000000);
  EXPECT_EQ(pixel(missing, 0, 1), Px({0, 0, 0, 255}));
  EXPECT_EQ(pixel(missing, 0, 0), Px({0, 1, 1, 255}));
}

}  // namespace
}  // namespace vorlux::render

namespace vorlux::render {
namespace {

// The blends over an opaque and over a transparent pixel take shortcuts;
// they must agree with the general rule for every source, destination and
// alpha.
TEST(BlendPixel, OpaqueDestinationShortcutMatchesTheGeneralRule) {
  for (const std::uint32_t da : {255u, 0u}) {
    // The order of the integer divisions is part of the rule: t is kept at full scale and divided
    // by 255 separately for the alpha and for the colour, and a different grouping could round
    // differently.
    const auto reference = [da](std::uint32_t cs, std::uint32_t cd, std::uint32_t a) {
      const std::uint32_t t = da * (255 - a);
      const std::uint32_t out_a = a + t / 255;
      const std::uint32_t v = (cs * a + (cd * t) / 255) / out_a;
      // The quotient stays within 255 for the two destination alphas tried here. For others the
      // rounded-down divisor can push it over: 255 on 255 with alpha 64 over 128 gives (255 * 64 +
      // 24448) / 159 = 256.
      return v > 255 ? 255u : v;
    };
    int mismatches = 0;
    // Starting at 1 keeps out_a above zero when the destination alpha is 0; with a = 0 the
    // reference would divide by zero.
    for (std::uint32_t a = 1; a <= 254; ++a) {
      const std::uint32_t out_a = a + da * (255 - a) / 255;
      for (std::uint32_t cs = 0; cs <= 255; ++cs) {
        for (std::uint32_t cd = 0; cd <= 255; ++cd) {
          // The three channels get different source and destination pairs, so a shortcut that
          // mixed up two channels would not pass.
          std::uint8_t px[4] = {std::uint8_t(cd), std::uint8_t(255 - cd), std::uint8_t(cd ^ 0x5a), std::uint8_t(da)};
          blend_pixel(px, cs, 255 - cs, cs ^ 0xa5, a);
          if (px[0] != reference(cs, cd, a) || px[1] != reference(255 - cs, 255 - cd, a) ||
              px[2] != reference(cs ^ 0xa5, cd ^ 0x5a, a) || px[3] != out_a) {
            // Counted and checked once per destination alpha, because the loops make over 16
            // million blends for each and a wrong rule would flood the log.
            ++mismatches;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "destination alpha " << da;
  }
}

}  // namespace
}  // namespace vorlux::render

namespace vorlux::render {
namespace {

TEST(SwfCpuRendererOps, ItemsThatBuildAMaskDrawNothingAndMarkersAreSafe) {
  std::vector<DrawItem> items;
  items.push_back(mask_marker(DrawOp::kMaskEnd));  // nothing open: ignored
  items.push_back(mask_marker(DrawOp::kMaskPop));  // nothing active: ignored
  items.push_back(mask_marker(DrawOp::kMaskBegin));
  // Opaque red over the whole frame, so if this mask shape were drawn as a normal item every pixel
  // would change.
  items.push_back(rect(0, 0, 4, 4, {1, 0, 0, 1}));
  items.push_back(mask_marker(DrawOp::kMaskEnd));
  items.push_back(mask_marker(DrawOp::kMaskBegin));  // left open at the end
  const RgbaFrame f = render(4, 4, kOpaqueWhite, items);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(f, x, y), Px({255, 255, 255, 255}));
}

TEST(SwfCpuRendererOps, ColourTransformAppliesToSolidColoursAndTexels) {
  swf::ColorTransform half_red_plus_blue;
  // The multiplier counts in 256ths and the addend in channel units: red becomes 255 * 128 / 256 =
  // 127 and blue 0 + 10 = 10.
  half_red_plus_blue.r_mult = 128;
  half_red_plus_blue.b_add = 10;
  DrawItem flat = rect(0, 0, 2, 1, {1, 0, 0, 1});
  flat.color_transform = half_red_plus_blue;
  // The second texel has alpha 0. The added blue would change its colour but not its alpha, so
  // nothing of it may reach the white background.
  DrawItem tex = textured_rect(0, 2, 2, 3, MeshBitmap{{255, 0, 0, 255, 0, 0, 0, 0}, 2, 1});
  tex.color_transform = half_red_plus_blue;
  const RgbaFrame f = render(2, 3, kOpaqueWhite, {flat, tex});
  EXPECT_EQ(pixel(f, 0, 0), Px({127, 0, 10, 255}));
  EXPECT_EQ(pixel(f, 0, 2), Px({127, 0, 10, 255}));
  // A fully transparent texel stays transparent.
  EXPECT_EQ(pixel(f, 1, 2), Px({255, 255, 255, 255}));
}

}  // namespace
}  // namespace vorlux::render
