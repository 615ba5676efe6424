// Shapes with styles from records to pixels: fill regions, strokes and morph
// shapes, tessellated, placed and drawn by the software renderer.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/render/mesh_cache.h"
#include "engine/render/morph.h"
#include "engine/render/tessellator.h"
#include "support/shape_records.h"

namespace vorlux::render {
namespace {

using swf::CapStyle;
using swf::JoinStyle;
using swf::Matrix;
using test::edge;
using test::select;
using Px = std::array<std::uint8_t, 4>;

constexpr std::int32_t kPx = test::kTwipsPerPixel;

FillStyle solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  FillStyle f;
  f.color = {r, g, b, 255};
  return f;
}

LineStyle pen(std::uint16_t width_px, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  LineStyle l;
  l.width = std::uint16_t(width_px * kPx);
  l.color = {r, g, b, 255};
  return l;
}

struct Art {
  std::vector<ShapeRecord> records;
  std::vector<FillStyle> fills;
  std::vector<LineStyle> lines;
  ShapeInput input() const { return {7, records, fills, false, lines}; }
};

std::vector<DrawItem> items_of(const Art& art, const Matrix& m = Matrix::identity()) {
  std::optional<ShapeTessellation> local = tessellate_shape_local(art.input());
  EXPECT_TRUE(local);
  if (!local) return {};
  return place_tessellation(*local, m, nullptr);
}

RgbaFrame draw(std::uint32_t w, std::uint32_t h, const std::vector<DrawItem>& items) {
  SwfCpuRenderer r(w, h);
  auto f = r.render(0xFFFFFFFF, items);
  EXPECT_TRUE(f.ok());
  return std::move(f).value();
}

Px at(const RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * f.width + x) * 4;
  return {f.rgba[i], f.rgba[i + 1], f.rgba[i + 2], f.rgba[i + 3]};
}

// One character a pixel: '.' white, 'r' red, 'b' blue, 'k' black.
void expect_picture(const RgbaFrame& f, const std::vector<std::string>& rows) {
  std::string got;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const Px p = at(f, x, y);
      got += p == Px{255, 0, 0, 255} ? 'r' : p == Px{0, 0, 255, 255} ? 'b' : p == Px{0, 0, 0, 255} ? 'k' : p == Px{255, 255, 255, 255} ? '.' : '?';
    }
    got += '\n';
  }
  SCOPED_TRACE(got);
  static const std::map<char, Px> ink = {
      {'.', {255, 255, 255, 255}}, {'r', {255, 0, 0, 255}}, {'b', {0, 0, 255, 255}}, {'k', {0, 0, 0, 255}}};
  ASSERT_EQ(f.height, rows.size());
  for (std::uint32_t y = 0; y < f.height; ++y) {
    ASSERT_EQ(f.width, rows[y].size());
    for (std::uint32_t x = 0; x < f.width; ++x) EXPECT_EQ(at(f, x, y), ink.at(rows[y][x])) << x << "," << y;
  }
}

// The square (1, 1)-(7, 7) split at x = 4: red on the left, blue on the
// right, the middle edge shared by both (red as fill0, blue as fill1).
Art two_colours() {
  Art a;
  a.fills = {solid(255, 0, 0), solid(0, 0, 255)};
  a.records = {select(4, 1, 1, 2, std::nullopt), edge(0, 6),                 // shared edge, down
               select(std::nullopt, 0, 0, 1, std::nullopt), edge(-3, 0), edge(0, -6), edge(3, 0),  // red outline
               select(4, 1, 2, 0, std::nullopt), edge(3, 0), edge(0, 6), edge(-3, 0)};         // blue outline
  return a;
}

TEST(FillRegions, TwoFillsSharingAnEdgeDrawEachInItsOwnColour) {
  const std::vector<DrawItem> items = items_of(two_colours());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].color, (ColorF{1, 0, 0, 1}));
  EXPECT_EQ(items[1].color, (ColorF{0, 0, 1, 1}));
  // Each region covers the pixels whose centres it holds: the two meet at
  // x = 4, neither reaching into the other.
  expect_picture(draw(10, 9, items), {
                                         "..........",
                                         ".rrrbbb...",
                                         ".rrrbbb...",
                                         ".rrrbbb...",
                                         ".rrrbbb...",
                                         ".rrrbbb...",
                                         ".rrrbbb...",
                                         "..........",
                                         "..........",
                                     });
}

TEST(FillRegions, AContourInsideAnotherOfTheSameFillIsAHole) {
  Art a;
  a.fills = {solid(255, 0, 0)};
  a.records = {select(0, 0, std::nullopt, 1, std::nullopt), edge(9, 0), edge(0, 9), edge(-9, 0), edge(0, -9),
               select(3, 3, 1, 0, std::nullopt), edge(3, 0), edge(0, 3), edge(-3, 0), edge(0, -3)};
  // The hole's 3 x 3 pixels stay empty, and the ring around it is whole.
  expect_picture(draw(11, 11, items_of(a)), {
                                                "rrrrrrrrr..",
                                                "rrrrrrrrr..",
                                                "rrrrrrrrr..",
                                                "rrr...rrr..",
                                                "rrr...rrr..",
                                                "rrr...rrr..",
                                                "rrrrrrrrr..",
                                                "rrrrrrrrr..",
                                                "rrrrrrrrr..",
                                                "...........",
                                                "...........",
                                            });
}

TEST(FillRegions, NewStyleGroupsDrawAfterTheGroupsBefore) {
  Art a;
  a.fills = {solid(0, 0, 255)};
  StyleChange fresh = select(2, 2, std::nullopt, 1, std::nullopt);
  fresh.has_new_styles = true;
  fresh.fill_styles = {solid(255, 0, 0)};
  // Group 1 is blue at (0, 0)-(4, 4); group 2 red at (2, 2)-(6, 6), over it.
  a.records = {select(0, 0, std::nullopt, 1, std::nullopt), edge(4, 0), edge(0, 4), edge(-4, 0), edge(0, -4),
               fresh, edge(4, 0), edge(0, 4), edge(-4, 0), edge(0, -4)};
  const RgbaFrame f = draw(8, 8, items_of(a));
  EXPECT_EQ(at(f, 1, 1), (Px{0, 0, 255, 255}));
  EXPECT_EQ(at(f, 3, 3), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(f, 5, 5), (Px{255, 0, 0, 255}));
}

TEST(FillRegions, StylelessOutlinesStayOnePath) {
  // A glyph-like outline selects no style: it is one region in the shape's
  // one colour, as before.
  Art a;
  a.records = {select(0, 0, std::nullopt, std::nullopt, std::nullopt), edge(4, 0), edge(0, 4), edge(-4, 0)};
  const std::vector<DrawItem> items = items_of(a);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].color, kGrey);
  EXPECT_EQ(items[0].paint.kind, PaintKind::kSolid);
}

TEST(Strokes, DrawOverTheFillsOfTheirGroup) {
  Art a;
  a.fills = {solid(255, 0, 0)};
  a.lines = {pen(2, 0, 0, 0)};
  a.records = {select(2, 2, std::nullopt, 1, 1), edge(6, 0), edge(0, 6), edge(-6, 0), edge(0, -6)};
  const std::vector<DrawItem> items = items_of(a);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].color, (ColorF{1, 0, 0, 1}));
  EXPECT_EQ(items[1].color, (ColorF{0, 0, 0, 1}));
  const RgbaFrame f = draw(12, 12, items);
  EXPECT_EQ(at(f, 5, 5), (Px{255, 0, 0, 255}));  // inside
  EXPECT_EQ(at(f, 5, 2), (Px{0, 0, 0, 255}));    // on the outline, over the fill
  EXPECT_EQ(at(f, 2, 5), (Px{0, 0, 0, 255}));
}

// A horizontal stroke from (4, 5) to (10, 5), 2 pixels wide, in a 16 x 10
// frame: the columns it covers on its middle row.
std::pair<int, int> stroke_columns(CapStyle cap) {
  Art a;
  LineStyle l = pen(2, 0, 0, 0);
  l.start_cap = l.end_cap = cap;
  a.lines = {l};
  a.records = {select(4, 5, std::nullopt, std::nullopt, 1), edge(6, 0)};
  const RgbaFrame f = draw(16, 10, items_of(a));
  int first = -1, last = -1;
  for (int x = 0; x < 16; ++x) {
    if (at(f, std::uint32_t(x), 5)[0] != 0) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

TEST(Strokes, CapsEndTheLineAsTheirStyleSays) {
  struct Case {
    CapStyle cap;
    std::pair<int, int> columns;
  };
  // None ends at the end points; square and round reach half the width
  // (1 pixel) beyond them.
  const Case cases[] = {{CapStyle::None, {4, 9}}, {CapStyle::Square, {3, 10}}, {CapStyle::Round, {3, 10}}};
  for (const Case& c : cases) EXPECT_EQ(stroke_columns(c.cap), c.columns) << int(c.cap);
  // A round cap is round: its corner pixels stay empty where a square cap
  // fills them.
  Art a;
  LineStyle round = pen(8, 0, 0, 0);
  a.lines = {round};
  a.records = {select(10, 10, std::nullopt, std::nullopt, 1), edge(10, 0)};
  const RgbaFrame rf = draw(30, 20, items_of(a));
  a.lines[0].start_cap = a.lines[0].end_cap = CapStyle::Square;
  const RgbaFrame sf = draw(30, 20, items_of(a));
  EXPECT_EQ(at(sf, 6, 6), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(rf, 6, 6), (Px{255, 255, 255, 255}));
  EXPECT_EQ(at(rf, 7, 10), (Px{0, 0, 0, 255}));
}

// An L from (4, 16) up to (4, 4) and right to (16, 4), 4 pixels wide, with
// the given join: whether the outer corner pixel (2, 2) is inked.
bool corner_inked(JoinStyle join, float miter_limit) {
  Art a;
  LineStyle l = pen(4, 0, 0, 0);
  l.join = join;
  l.miter_limit = miter_limit;
  l.start_cap = l.end_cap = CapStyle::None;
  a.lines = {l};
  a.records = {select(4, 16, std::nullopt, std::nullopt, 1), edge(0, -12), edge(12, 0)};
  return at(draw(20, 20, items_of(a)), 2, 2)[0] == 0;
}

TEST(Strokes, JoinsFillTheOuterCornerAsTheirStyleSays) {
  EXPECT_TRUE(corner_inked(JoinStyle::Miter, 3.0f));   // a right angle's miter is 1.41 widths
  EXPECT_FALSE(corner_inked(JoinStyle::Miter, 1.2f));  // over the limit: bevelled
  EXPECT_FALSE(corner_inked(JoinStyle::Bevel, 3.0f));
  EXPECT_FALSE(corner_inked(JoinStyle::Round, 3.0f));
}

// The rows a horizontal stroke of the style covers under a vertical scale.
int covered_rows(const LineStyle& style, double scale) {
  Art a;
  a.lines = {style};
  a.records = {select(2, 10, std::nullopt, std::nullopt, 1), edge(10, 0)};
  const Matrix m{65536, 0, 0, std::int32_t(65536 * scale), 0, 0};
  const RgbaFrame f = draw(16, 40, items_of(a, m));
  int rows = 0;
  for (std::uint32_t y = 0; y < f.height; ++y) rows += at(f, 6, y)[0] == 0;
  return rows;
}

TEST(Strokes, WidthScalesWithTheMatrixDownToTheHairline) {
  LineStyle thick = pen(4, 0, 0, 0);
  thick.start_cap = thick.end_cap = CapStyle::None;
  EXPECT_EQ(covered_rows(thick, 1.0), 4);
  EXPECT_EQ(covered_rows(thick, 2.0), 8);
  LineStyle hair = thick;
  hair.width = 0;
  EXPECT_EQ(covered_rows(hair, 1.0), 1);  // one pixel
  EXPECT_EQ(covered_rows(hair, 0.1), 1);  // squeezed, still one pixel
  LineStyle fixed = thick;
  fixed.no_h_scale = fixed.no_v_scale = true;
  EXPECT_EQ(covered_rows(fixed, 2.0), 4);  // no-scale: 4 pixels whatever the matrix
}

// Thin vertical strokes from (x, 2) to (x, 12), x in twips: every row
// between the end points has exactly one column inked, whether the line
// lies on a pixel boundary, a pixel centre or between them, and a
// half-pixel width is raised to the one-pixel hairline.
TEST(Strokes, OneAndHalfPixelStrokesCoverOneColumn) {
  for (const std::uint16_t width : {20, 10}) {
    for (const std::int32_t x : {100, 110, 103, 117}) {
      Art a;
      LineStyle l = pen(1, 0, 0, 0);
      l.width = width;
      l.start_cap = l.end_cap = CapStyle::None;
      a.lines = {l};
      StyleChange move = select(0, 2, std::nullopt, std::nullopt, 1);
      move.move_x = x;
      a.records = {move, edge(0, 10)};
      const RgbaFrame f = draw(12, 14, items_of(a));
      for (std::uint32_t y = 0; y < 14; ++y) {
        int inked = 0;
        for (std::uint32_t c = 0; c < 12; ++c) inked += at(f, c, y) == Px{0, 0, 0, 255};
        EXPECT_EQ(inked, y >= 2 && y < 12 ? 1 : 0) << "width " << width << " twips at x " << x << " twips, row " << y;
      }
    }
  }
}

TEST(Strokes, FillStyledStrokesTakeTheirFillsPaint) {
  Art a;
  LineStyle l = pen(2, 0, 0, 0);
  l.has_fill = true;
  l.fill.type = FillStyleType::LinearGradient;
  l.fill.gradient.records = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}};
  // The gradient square (32768 units) over the line's 10 pixels (200 twips).
  l.fill.gradient.matrix = {400, 0, 0, 400, 100, 100};
  a.lines = {l};
  a.records = {select(0, 5, std::nullopt, std::nullopt, 1), edge(10, 0)};
  const std::vector<DrawItem> items = items_of(a);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].paint.kind, PaintKind::kLinearGradient);
  const RgbaFrame f = draw(12, 10, items);
  EXPECT_GT(at(f, 1, 5)[0], 200);  // red end
  EXPECT_GT(at(f, 9, 5)[2], 200);  // blue end
}

TEST(Strokes, ClosedRunsJoinWhereTheyBegan) {
  Art a;
  LineStyle l = pen(4, 0, 0, 0);
  l.join = JoinStyle::Miter;
  a.lines = {l};
  a.records = {select(4, 4, std::nullopt, std::nullopt, 1), edge(10, 0), edge(0, 10), edge(-10, 0), edge(0, -10)};
  EXPECT_EQ(at(draw(20, 20, items_of(a)), 2, 2), (Px{0, 0, 0, 255}));  // the mitred start corner
  a.lines[0].no_close = true;
  a.lines[0].start_cap = a.lines[0].end_cap = CapStyle::None;
  EXPECT_EQ(at(draw(20, 20, items_of(a)), 2, 2), (Px{255, 255, 255, 255}));  // two open ends instead
}

TEST(MorphShapes, InterpolateEdgesAndStylesByTheRatio) {
  Art start;
  start.fills = {solid(255, 0, 0)};
  start.lines = {pen(2, 0, 0, 0)};
  start.records = {select(0, 0, std::nullopt, 1, 1), edge(10, 0), edge(0, 10), edge(-10, 0), edge(0, -10)};
  Art end;
  end.fills = {solid(0, 0, 255)};
  end.lines = {pen(6, 0, 0, 0)};
  end.records = {select(10, 10, std::nullopt, std::nullopt, std::nullopt), edge(20, 0),
                 CurvedEdge{0, 10 * kPx, 0, 10 * kPx}, edge(-20, 0), edge(0, -20)};
  const MorphEnd morph{end.records, end.fills, end.lines};

  const MorphedShape at_start = morph_shape(start.input(), morph, 0);
  EXPECT_EQ(at_start.fill_styles, start.fills);
  ASSERT_EQ(at_start.records.size(), 5u);
  EXPECT_EQ(at_start.records[1], start.records[1]);
  // The straight start edge paired with the end's curve is a curve, through
  // the edge's midpoint at the start.
  EXPECT_EQ(at_start.records[2], (ShapeRecord{CurvedEdge{0, 5 * kPx, 0, 5 * kPx}}));
  const MorphedShape at_end = morph_shape(start.input(), morph, 65535);
  EXPECT_EQ(at_end.fill_styles[0].color, (swf::Rgba{0, 0, 255, 255}));
  EXPECT_EQ(at_end.line_styles[0].width, 6 * kPx);
  ASSERT_EQ(at_end.records.size(), 5u);
  EXPECT_EQ(std::get<StyleChange>(at_end.records[0]).move_x, 10 * kPx);
  EXPECT_EQ(at_end.records[2], (ShapeRecord{CurvedEdge{0, 10 * kPx, 0, 10 * kPx}}));
  const MorphedShape half = morph_shape(start.input(), morph, 32768);
  EXPECT_EQ(half.fill_styles[0].color, (swf::Rgba{127, 0, 128, 255}));
  EXPECT_EQ(std::get<StyleChange>(half.records[0]).move_x, 5 * kPx);

  // Through the cache: each ratio is its own entry.
  MeshCache cache;
  std::vector<DrawItem> a, b;
  ASSERT_TRUE(append_morph_items(cache, start.input(), morph, 0, Matrix::identity(), nullptr, a));
  ASSERT_TRUE(append_morph_items(cache, start.input(), morph, 65535, Matrix::identity(), nullptr, b));
  EXPECT_EQ(cache.size(), 2u);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a[0].color, (ColorF{1, 0, 0, 1}));
  EXPECT_EQ(b[0].color, (ColorF{0, 0, 1, 1}));
}

}  // namespace
}  // namespace vorlux::render
