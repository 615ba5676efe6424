/*
 * Builds small shapes by hand, tessellates them and checks the area, coverage, exact vertices and
 * logged diagnostics of the meshes, then repeats this through the mesh cache. Edge deltas and
 * matrix translations are in twips, 20 to a pixel, while mesh positions come out in pixels. The
 * cache tests go through append_shape_items, which leaves two kinds of entry behind: items placed
 * under one matrix, and a shape's own tessellation that later matrices reuse. A fresh tessellation
 * outside the cache is the reference they are compared with.
 */
#include "engine/render/tessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/log.h"
#include "engine/render/mesh_cache.h"

namespace vorlux::render {
namespace {

using swf::Matrix;

// The id is part of the text, so a test that compares with this line has to give its shape id 9.
constexpr const char* kFallbackLine =
    "WARN vorlux_lib::engine::tessellator] [Tessellator] Shape id=9 tessellation failed (all tolerances), using "
    "bbox fallback\n";

// The position is absolute, in twips from the shape's origin, whereas the edges that follow are
// deltas from the pen.
StyleChange move(std::int32_t x, std::int32_t y) {
  StyleChange c;
  c.move_x = x;
  c.move_y = y;
  return c;
}

// A shape in pixels: each point a multiple of 1/20.
struct ShapeFixture {
  std::vector<ShapeRecord> records;
  // May stay empty: the mesh then comes out in kGrey.
  std::vector<FillStyle> fills;
  std::uint16_t id = 1;
  // False selects the even-odd rule, under which an inner contour or a doubly wound area is a
  // hole.
  bool non_zero = false;
  ShapeInput input() const { return {id, records, fills, non_zero}; }
};

FillStyle solid_fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  FillStyle f;
  f.type = FillStyleType::Solid;
  f.color = {r, g, b, a};
  return f;
}

// Goes right, down, left and up from the origin, in twips: size 100 gives edges of 2000. The last
// edge lands exactly on the start, so the contour needs no added closing line.
ShapeFixture square_px(int size) {
  const int t = size * 20;
  return {{move(0, 0), StraightEdge{t, 0}, StraightEdge{0, t}, StraightEdge{-t, 0}, StraightEdge{0, -t}},
          {solid_fill(255, 0, 0)}};
}

// Adds up half the absolute cross product of each triangle, so the winding direction does not
// matter, but overlapping triangles count twice. For (0, 0), (100, 0), (100, 100) it adds |100 *
// 100 - 100 * 0| / 2 = 5000, half of a 100 pixel square.
double mesh_area(const Mesh& m) {
  double sum = 0;
  for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const Vec2 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
               c = m.vertices[m.indices[i + 2]].position;
    sum += std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)) / 2;
  }
  return sum;
}

// The cache's items for a shape without styles: its one mesh.
std::optional<Mesh> mesh_for_shape(MeshCache& cache, const ShapeInput& shape, const Matrix& matrix) {
  std::vector<DrawItem> items;
  if (!append_shape_items(cache, shape, matrix, nullptr, items)) return std::nullopt;
  EXPECT_EQ(items.size(), 1u);
  // The expectation above records a failure but does not stop the helper, so this return keeps
  // front() from running on an empty list.
  if (items.size() != 1) return std::nullopt;
  return items.front().mesh;
}

// Wraps a mesh as the item list the cache stores and measures. The optional is dereferenced
// unchecked, so it must hold a mesh.
std::vector<DrawItem> one_item(const std::optional<Mesh>& mesh) { return {DrawItem(*mesh, kGrey)}; }

bool mesh_covers(const Mesh& m, double x, double y) {
  for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    const Vec2 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
               c = m.vertices[m.indices[i + 2]].position;
    // Each value tells on which side of one edge the point lies, and mixed signs mean outside. In
    // the triangle (0, 0), (10, 0), (10, 10) the point (8, 2) gives 20, 20, 60 and is covered,
    // while (2, 8) gives 80, 80, -60 and is not. Zero counts as inside, so points on an edge are
    // covered, whichever way the triangle winds.
    const double d1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    const double d2 = (c.x - b.x) * (y - b.y) - (c.y - b.y) * (x - b.x);
    const double d3 = (a.x - c.x) * (y - c.y) - (a.y - c.y) * (x - c.x);
    if (!((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0))) return true;
  }
  return false;
}

TEST(TessellateShape, SquareUnderIdentity) {
  const ShapeFixture s = square_px(100);
  const auto mesh = tessellate_shape(s.input(), Matrix::identity());
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->indices.size() % 3, 0u);
  EXPECT_FALSE(mesh->indices.empty());
  EXPECT_DOUBLE_EQ(mesh_area(*mesh), 10000.0);
  for (const Vertex& v : mesh->vertices) {
    // The area alone could come out right with overlaps or a misplaced mesh; together with
    // vertices that sit only on the corners it pins the square.
    EXPECT_TRUE(v.position.x == 0 || v.position.x == 100) << v.position.x;
    EXPECT_TRUE(v.position.y == 0 || v.position.y == 100) << v.position.y;
    EXPECT_EQ(v.color, (ColorF{1, 0, 0, 1}));
    EXPECT_EQ(v.uv, (Vec2{0, 0}));
  }
  ASSERT_EQ(mesh->batches.size(), 1u);
  // A batch is a colour, a first index and an index count; a single fill gives one batch over all
  // indices.
  EXPECT_EQ(mesh->batches[0], (MeshBatch{{1, 0, 0, 1}, 0, std::uint32_t(mesh->indices.size())}));
  EXPECT_FALSE(mesh->bitmap);
}

TEST(TessellateShape, MatrixScalesAndMoves) {
  // Scales are 16.16 fixed point, so 131072 is 2.0, and the translation of 200 twips is 10 pixels.
  // The x range 0 to 100 becomes 10 to 210, and the area grows by 2 * 2.
  const auto mesh = tessellate_shape(square_px(100).input(), Matrix{131072, 0, 0, 131072, 200, 0});
  ASSERT_TRUE(mesh);
  float lo = 1e9f, hi = -1e9f;
  for (const Vertex& v : mesh->vertices) lo = std::min(lo, v.position.x), hi = std::max(hi, v.position.x);
  EXPECT_EQ(lo, 10.0f);
  EXPECT_EQ(hi, 210.0f);
  EXPECT_DOUBLE_EQ(mesh_area(*mesh), 40000.0);
}

TEST(TessellateShape, ContoursAreClosed) {
  // Three sides only: the fourth is added as a straight line.
  ShapeFixture open{{move(0, 0), StraightEdge{2000, 0}, StraightEdge{0, 2000}, StraightEdge{-2000, 0}}, {}};
  const auto mesh = tessellate_shape(open.input(), Matrix::identity());
  ASSERT_TRUE(mesh);
  EXPECT_DOUBLE_EQ(mesh_area(*mesh), 10000.0);
  EXPECT_EQ(mesh->batches[0].color, kGrey);

  platform::PathBuilder b;
  // The result counts the edges taken from the records, not the added closing line: three here,
  // though the path holds four lines.
  EXPECT_EQ(build_shape_path(open.records, b), 3u);
  using V = platform::Path::Verb;
  EXPECT_EQ(b.build().verbs(), (std::vector<V>{V::Begin, V::Line, V::Line, V::Line, V::Line, V::Close}));
  // Ending within 0.01 pixels of the start (here exactly on it) adds no line.
  platform::PathBuilder b2;
  EXPECT_EQ(build_shape_path(square_px(10).records, b2), 4u);
  EXPECT_EQ(b2.build().verbs(), (std::vector<V>{V::Begin, V::Line, V::Line, V::Line, V::Line, V::Close}));
  // Two move-tos give two sub-paths.
  ShapeFixture two{{move(0, 0), StraightEdge{20, 0}, StraightEdge{0, 20}, move(100, 100), StraightEdge{20, 0},
                    StraightEdge{0, 20}}, {}};
  platform::PathBuilder b3;
  // The count runs on over both sub-paths, 2 + 2 edges, while each sub-path gets a closing line of
  // its own.
  EXPECT_EQ(build_shape_path(two.records, b3), 4u);
  EXPECT_EQ(b3.build().verbs(), (std::vector<V>{V::Begin, V::Line, V::Line, V::Line, V::Close, V::Begin, V::Line,
                                                V::Line, V::Line, V::Close}));
}

TEST(TessellateShape, ZeroEdgesAndReturningCurvesAddNothing) {
  // The curve's control and anchor deltas cancel, so it ends where it began and is dropped
  // although its control point lies far away. With the zero-length lines gone too, two edges
  // remain and the path has no curve.
  ShapeFixture s{{move(0, 0), StraightEdge{0, 0}, CurvedEdge{4000, 4000, -4000, -4000}, StraightEdge{200, 0},
                  StraightEdge{0, 0}, StraightEdge{0, 200}}, {}};
  platform::PathBuilder b;
  EXPECT_EQ(build_shape_path(s.records, b), 2u);
  const platform::Path p = b.build();
  for (const auto v : p.verbs()) EXPECT_NE(v, platform::Path::Verb::Quad);
}

TEST(TessellateShape, FewerThanTwoEdgesTakeTheBoxWithoutWarning) {
  log::LogCapture capture;
  // One edge cannot enclose an area, so the mesh is the bounding box of the points, 200 twips or
  // 10 pixels a side, in the shape's own fill colour. The corners run from top left to top right
  // and round, which fixes the two triangles in the index list.
  ShapeFixture diagonal{{move(0, 0), StraightEdge{200, 200}}, {solid_fill(0, 0, 255)}};
  const auto box = tessellate_shape(diagonal.input(), Matrix::identity());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  const Vec2 corners[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  ASSERT_EQ(box->vertices.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(box->vertices[i].position, corners[i]);
    EXPECT_EQ(box->vertices[i].color, (ColorF{0, 0, 1, 1}));
  }
  EXPECT_EQ(box->batches, (std::vector<MeshBatch>{{{0, 0, 1, 1}, 0, 6}}));
  // Without the move-to the pen's start is not a point of the box.
  ShapeFixture no_move{{StraightEdge{200, 200}}, {}};
  // The single point left is the edge's end at (200, 200), and a box around one point has no size,
  // so there is no mesh.
  EXPECT_FALSE(tessellate_shape(no_move.input(), Matrix::identity()));
  // This box is 10 pixels wide but has no height, which likewise gives no mesh.
  ShapeFixture flat{{move(0, 0), StraightEdge{200, 0}}, {}};
  EXPECT_FALSE(tessellate_shape(flat.input(), Matrix::identity()));
  EXPECT_FALSE(tessellate_shape(ShapeFixture{}.input(), Matrix::identity()));
  EXPECT_TRUE(capture.lines().empty());
}

ShapeFixture star_shape(bool non_zero) {
  // A five-pointed star of radius 80 pixels around (100, 100), one contour.
  ShapeFixture s;
  s.non_zero = non_zero;
  std::int32_t px = 0, py = 0;
  for (int i = 0; i <= 5; ++i) {
    // Each step turns by 144 degrees, to the next corner but one, so the lines cross. The
    // remainder makes i = 5 repeat the angle of i = 0 and close the contour exactly. The first
    // corner is (100, 20) pixels, or (2000, 400) twips; the second is at 54 degrees, or (2940,
    // 3294) twips.
    const double angle = -std::numbers::pi / 2 + (i % 5) * 4 * std::numbers::pi / 5;
    const auto x = std::int32_t(std::lround((100 + 80 * std::cos(angle)) * 20));
    const auto y = std::int32_t(std::lround((100 + 80 * std::sin(angle)) * 20));
    if (i == 0) {
      s.records.push_back(move(x, y));
    } else {
      // Deltas are taken between corners that are already rounded, so rounding errors do not add
      // up along the contour and the edges sum to zero.
      s.records.push_back(StraightEdge{x - px, y - py});
    }
    px = x, py = y;
  }
  s.fills = {solid_fill(0, 128, 0)};
  return s;
}

TEST(TessellateShape, StarEvenOddHasAHoleNonZeroIsSolid) {
  const auto odd = tessellate_shape(star_shape(false).input(), Matrix::identity());
  const auto nonzero = tessellate_shape(star_shape(true).input(), Matrix::identity());
  ASSERT_TRUE(odd && nonzero);
  // The contour winds twice around the centre: two is even, hence a hole, and also not zero, hence
  // filled under the other rule. The arms are wound once and filled under both.
  EXPECT_FALSE(mesh_covers(*odd, 100, 100));
  EXPECT_TRUE(mesh_covers(*nonzero, 100, 100));
  for (const auto* m : {&*odd, &*nonzero}) {
    EXPECT_TRUE(mesh_covers(*m, 100, 30));   // top point
    EXPECT_FALSE(mesh_covers(*m, 100, 190));  // below the star, between the feet
  }
}

TEST(TessellateShape, CurveToleranceIsInShapePixels) {
  ShapeFixture s{{move(0, 0), CurvedEdge{2000, 4000, 2000, -4000}, StraightEdge{-4000, 0}}, {}};
  const auto plain = tessellate_shape(s.input(), Matrix::identity());
  // Four times the size gives the same number of vertices: the curve is flattened before the
  // matrix applies, so enlarging a shape does not refine it.
  const auto scaled = tessellate_shape(s.input(), Matrix{4 * 65536, 0, 0, 4 * 65536, 0, 0});
  ASSERT_TRUE(plain && scaled);
  EXPECT_EQ(plain->vertices.size(), scaled->vertices.size());
  EXPECT_GT(plain->vertices.size(), 3u);
  // The flattened curve lies within half a pixel inside the exact one.
  for (int i = 1; i < 100; ++i) {
    const double t = i / 100.0;
    // The exact curve from (0, 0) by the control point (100, 200) to (200, 0), in pixels; t = 0.5
    // gives (100, 100). Its chords lie on the side of the base line y = 0, so a point 0.51 nearer
    // the base must be covered, the 0.5 tolerance plus a little slack, while one just beyond the
    // curve must not be.
    const double x = 2 * (1 - t) * t * 100 + t * t * 200, y = 2 * (1 - t) * t * 200;
    EXPECT_TRUE(mesh_covers(*plain, x, y - 0.51 * (y > 0 ? 1 : 0))) << t;
    EXPECT_FALSE(mesh_covers(*plain, x, y + 0.01)) << t;
  }
}

TEST(TessellateShape, FailedTessellationWarnsAndTakesTheBox) {
  log::LogCapture capture;
  // Out along a diagonal and back: two edges, no area.
  ShapeFixture s{{move(0, 0), StraightEdge{200, 200}, StraightEdge{-200, -200}}, {}};
  s.id = 9;
  const auto mesh = tessellate_shape(s.input(), Matrix::identity());
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices.size(), 4u);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{kFallbackLine}));
}

TEST(FillColor, FirstStyleThatGivesAColour) {
  FillStyle bitmap;
  bitmap.type = FillStyleType::ClippedBitmap;
  FillStyle gradient;
  gradient.type = FillStyleType::RadialGradient;
  gradient.gradient.records = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}};
  FillStyle empty_gradient;
  empty_gradient.type = FillStyleType::LinearGradient;
  const FillStyle red = solid_fill(255, 0, 0);
  EXPECT_EQ(fill_color(std::vector{bitmap, red}), (ColorF{1, 0, 0, 1}));
  // Red at one end and blue at the other mix evenly: red and blue at 0.5 and full alpha.
  EXPECT_EQ(fill_color(std::vector{gradient}), (ColorF{0.5f, 0, 0.5f, 1}));
  EXPECT_EQ(fill_color(std::vector{empty_gradient, bitmap, red}), (ColorF{1, 0, 0, 1}));
  EXPECT_EQ(fill_color(std::vector{bitmap}), kGrey);
  EXPECT_EQ(fill_color({}), kGrey);
  // Unlike fill_color, this looks at the first style alone: a bitmap there gives grey even with a
  // solid red behind it.
  EXPECT_EQ(first_fill_color(std::vector{bitmap, red}), kGrey);
  EXPECT_EQ(first_fill_color(std::vector{empty_gradient}), kGrey);
  EXPECT_EQ(first_fill_color(std::vector{gradient, red}), (ColorF{0.5f, 0, 0.5f, 1}));
}

TEST(BitmapQuad, CornersSizesAndShortData) {
  const std::vector<std::uint8_t> px(16, 7);
  // One texel covers one pixel at scale 1.0, and 20 twips move the quad by 1, so two texels span 1
  // to 3 on both axes.
  const auto quad = bitmap_quad(px, 2, 2, Matrix{65536, 0, 0, 65536, 20, 20});
  ASSERT_TRUE(quad);
  const Vec2 corners[4] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
  const Vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quad->vertices[i].position, corners[i]);
    EXPECT_EQ(quad->vertices[i].uv, uv[i]);
    EXPECT_EQ(quad->vertices[i].color, kWhite);
  }
  EXPECT_EQ(quad->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(quad->batches, (std::vector<MeshBatch>{{kWhite, 0, 6}}));
  EXPECT_EQ(quad->bitmap, (MeshBitmap{px, 2, 2}));

  // 40 bytes are 10 texels, far fewer than the stated 100 x 100. The bitmap becomes the smallest
  // square that holds them, 4 x 4 since 3 x 3 holds nine, and the quad takes that size as well.
  // The bytes are kept as they are, not padded. Below, 36 bytes make exactly 3 x 3.
  const std::vector<std::uint8_t> forty(40, 1);
  const auto square = bitmap_quad(forty, 100, 100, Matrix::identity());
  ASSERT_TRUE(square);
  EXPECT_EQ(square->bitmap->width, 4u);
  EXPECT_EQ(square->bitmap->height, 4u);
  EXPECT_EQ(square->bitmap->rgba.size(), 40u);
  EXPECT_EQ(square->vertices[2].position, (Vec2{4, 4}));
  EXPECT_EQ(bitmap_quad(std::vector<std::uint8_t>(36), 100, 1, Matrix::identity())->bitmap->width, 3u);
  // Three bytes are less than one texel, so no quad is made; the same goes for no data at all and
  // for a zero width.
  EXPECT_FALSE(bitmap_quad(std::vector<std::uint8_t>(3), 1, 1, Matrix::identity()));
  EXPECT_FALSE(bitmap_quad({}, 1, 1, Matrix::identity()));
  EXPECT_FALSE(bitmap_quad(px, 0, 2, Matrix::identity()));
}

// Makes 256 * 256 * 4 = 262144 bytes of pixels, so a single copy counted by the cache would break
// the size bound at the end of the test.
constexpr std::uint32_t kSide = 256;

// One bitmap of kSide x kSide texels, shared with whoever asks for it.
class OneBitmap final : public BitmapSource {
 public:
  explicit OneBitmap(SharedBytes px) : px_(std::move(px)) {}
  std::optional<BitmapView> find(std::uint16_t id) const override {
    // Id 5 is the one the test's fill style names; other ids have no bitmap.
    if (id != 5) return std::nullopt;
    return BitmapView{px_, kSide, kSide};
  }

 private:
  SharedBytes px_;
};

TEST(BitmapTexels, MeshesShareTheDecodedPixelsInsteadOfCopyingThem) {
  const SharedBytes px(std::vector<std::uint8_t>(kSide * kSide * 4, 9));
  const auto quad = bitmap_quad(px, kSide, kSide, Matrix::identity());
  ASSERT_TRUE(quad && quad->bitmap);
  // Compares addresses, not contents: an equal copy would fail here.
  EXPECT_EQ(quad->bitmap->rgba.shared().get(), px.shared().get());

  // A square filled with bitmap 5, placed under two matrices and drawn again
  // from the cache: every item reads the source's own pixels, and the cache
  // does not count them as its own.
  FillStyle fill;
  fill.type = FillStyleType::ClippedBitmap;
  fill.bitmap_id = 5;
  StyleChange start = move(0, 0);
  // Fill styles are numbered from 1 in the records, 0 meaning no fill, so this selects the first
  // style of the list.
  start.fill_style1 = 1;
  const int t = 100 * 20;
  const ShapeFixture s{{start, StraightEdge{t, 0}, StraightEdge{0, t}, StraightEdge{-t, 0}, StraightEdge{0, -t}},
                       {fill}};
  const OneBitmap source(px);
  MeshCache cache;
  std::vector<DrawItem> items;
  for (const Matrix& m : {Matrix::identity(), Matrix{65536, 0, 0, 65536, 40, 0}, Matrix::identity()})
    ASSERT_TRUE(append_shape_items(cache, s.input(), m, &source, items));
  ASSERT_EQ(items.size(), 3u);
  for (const DrawItem& item : items) {
    ASSERT_TRUE(item.mesh.bitmap);
    EXPECT_EQ(item.mesh.bitmap->rgba.shared().get(), px.shared().get());
  }
  EXPECT_LT(cache.bytes(), px.size());
}

TEST(TextBoundsRect, GreyBoxOrNone) {
  EXPECT_FALSE(text_bounds_rect({0, 0, 100, 0.4f}, Matrix::identity()));
  // The bounds are x, y, width and height, already in pixels: the far corner is (1 + 10, 2 + 5).
  // The height of 0.4 above is too small to give a box.
  const auto rect = text_bounds_rect({1, 2, 10, 5}, Matrix::identity());
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->vertices[0].position, (Vec2{1, 2}));
  EXPECT_EQ(rect->vertices[2].position, (Vec2{11, 7}));
  EXPECT_EQ(rect->vertices[1].color, kGrey);
  EXPECT_TRUE(rect->batches.empty());
}

TEST(MeshBuilder, ReportsDegenerateTrianglesAndKeepsThem) {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  // Doubles x and moves it by one pixel, so the vertex (1, 2) is stored as (3, 2).
  MeshBuilder b(vertices, indices, kWhite, MeshMatrix::from(Matrix{131072, 0, 0, 65536, 20, 0}));
  b.begin_geometry();
  EXPECT_EQ(b.add_vertex(1, 2), 0u);
  EXPECT_EQ(vertices[0].position, (Vec2{3, 2}));
  testing::internal::CaptureStderr();
  // A repeated index makes a triangle degenerate: it is reported on stderr and still appended.
  // Indices are not checked against the vertices, of which there is just one at this point.
  b.add_triangle(3, 3, 4);
  b.add_triangle(0, 1, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad triangle 3 3 4\n");
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{3, 3, 4, 0, 1, 2}));
  b.end_geometry();
  b.begin_geometry();
  EXPECT_EQ(b.add_vertex(5, 5), 1u);
  b.add_triangle(1, 0, 0);
  // Aborting takes back what was added since the last begin_geometry, here vertex 1 and three
  // indices. The geometry ended before it keeps its one vertex and six indices.
  b.abort_geometry();
  EXPECT_EQ(vertices.size(), 1u);
  EXPECT_EQ(indices.size(), 6u);
}

TEST(MeshCache, SameMatrixTessellatesOnce) {
  log::LogCapture capture;
  MeshCache cache;
  // The shape fails on purpose. Its warning is logged when a placement has to be made and not when
  // it comes from the cache, so the number of lines tells misses from hits.
  ShapeFixture failing{{move(0, 0), StraightEdge{200, 200}, StraightEdge{-200, -200}}, {}};
  failing.id = 9;
  const auto first = mesh_for_shape(cache, failing.input(), Matrix::identity());
  const auto second = mesh_for_shape(cache, failing.input(), Matrix::identity());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(capture.lines().size(), 1u);
  // Another matrix is another entry.
  ASSERT_TRUE(mesh_for_shape(cache, failing.input(), Matrix{65536, 0, 0, 65536, 20, 0}));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(capture.lines().size(), 2u);
  // Loading a movie empties the cache: the shape is tessellated again.
  cache.clear();
  ASSERT_TRUE(mesh_for_shape(cache, failing.input(), Matrix::identity()));
  EXPECT_EQ(capture.lines().size(), 3u);
}

TEST(MeshCache, NoMeshIsNotStored) {
  log::LogCapture capture;
  MeshCache cache;
  // Two edges along one line: no fill and a box without height.
  ShapeFixture flat{{move(0, 0), StraightEdge{200, 0}, StraightEdge{-200, 0}}, {}};
  flat.id = 9;
  // A shape without a mesh leaves no entry, so the second request does the work again and logs a
  // second warning.
  EXPECT_FALSE(mesh_for_shape(cache, flat.input(), Matrix::identity()));
  EXPECT_FALSE(mesh_for_shape(cache, flat.input(), Matrix::identity()));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{kFallbackLine, kFallbackLine}));
}

TEST(MeshCache, BoundedByBytesLeastRecentlyUsedFirst) {
  const ShapeFixture s = star_shape(true);
  const auto one = tessellate_shape(s.input(), Matrix::identity());
  ASSERT_TRUE(one);
  const std::size_t entry = MeshCache::entry_bytes(one_item(one));
  const std::size_t local = MeshCache::tessellation_bytes(*tessellate_shape_local(s.input()));
  // Room for the shape's own tessellation and three placements.
  MeshCache cache(local + entry * 3 + entry / 2);
  // Moves the shape by i whole pixels; a different translation is a different key.
  const auto at = [](int i) { return Matrix{65536, 0, 0, 65536, i * 20, 0}; };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(mesh_for_shape(cache, s.input(), at(i)));
  EXPECT_EQ(cache.size(), 3u);
  // The shape's own tessellation is counted once, however many placements are made from it.
  EXPECT_EQ(cache.bytes(), local + 3 * entry);
  ASSERT_TRUE(cache.find(shape_key(s.id, at(0))));  // 0 is now the most recent
  // The next placement evicts the least recently used one, 1, not 0.
  ASSERT_TRUE(mesh_for_shape(cache, s.input(), at(3)));
  EXPECT_TRUE(cache.find(shape_key(s.id, at(0))));
  EXPECT_FALSE(cache.find(shape_key(s.id, at(1))));
  EXPECT_TRUE(cache.find(shape_key(s.id, at(2))));
  EXPECT_TRUE(cache.find(shape_key(s.id, at(3))));
  for (int i = 4; i < 40; ++i) {
    const auto mesh = mesh_for_shape(cache, s.input(), at(i));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(*mesh, *tessellate_shape(s.input(), at(i)));  // eviction changes no picture
    EXPECT_LE(cache.bytes(), cache.byte_budget());
    EXPECT_LE(cache.size(), 3u);
  }
  EXPECT_TRUE(cache.find(shape_key(s.id, at(39))));
  EXPECT_FALSE(cache.find(shape_key(s.id, at(1))));
  // A second round of the same placements gives the same meshes again.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(*mesh_for_shape(cache, s.input(), at(i)), *tessellate_shape(s.input(), at(i)));
}

TEST(MeshCache, KeepsTheNewestEntryEvenWhenOverBudget) {
  // One byte is less than any entry needs, yet the entry just inserted has to stay, or the cache
  // could never hold a mesh this size. The second insert therefore evicts the first.
  MeshCache cache(1);
  cache.insert(1, one_item(tessellate_shape(square_px(10).input(), Matrix::identity())));
  cache.insert(2, one_item(tessellate_shape(square_px(20).input(), Matrix::identity())));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.find(2));
  EXPECT_FALSE(cache.find(1));
}


// A flower of curved petals around (0, 0), radius r twips, with a hole.
ShapeFixture flower(std::int32_t r) {
  ShapeFixture s;
  s.fills = {solid_fill(20, 200, 90)};
  s.records.push_back(move(r, 0));
  std::int32_t px = r, py = 0;
  for (int i = 1; i <= 7; ++i) {
    // Each petal is one curve between neighbouring points on the circle, with its control point at
    // 1.7 r halfway between them, so its tip reaches about 1.3 r. The seventh ends at the full
    // turn, back on the starting point.
    const double a = 2 * std::numbers::pi * i / 7, mid = a - std::numbers::pi / 7;
    const auto cx = std::int32_t(std::lround(1.7 * r * std::cos(mid))), cy = std::int32_t(std::lround(1.7 * r * std::sin(mid)));
    const auto x = std::int32_t(std::lround(r * std::cos(a))), y = std::int32_t(std::lround(r * std::sin(a)));
    // The control point is relative to the pen and the anchor relative to the control point, both
    // taken from rounded positions so that the outline closes exactly.
    s.records.push_back(CurvedEdge{cx - px, cy - py, x - cx, y - cy});
    px = x, py = y;
  }
  // A square of side r / 2 around the centre, inside the petals, which even-odd turns into a hole.
  // Its fourth side is left to the path builder to close.
  s.records.push_back(move(-r / 4, -r / 4));
  s.records.push_back(StraightEdge{r / 2, 0});
  s.records.push_back(StraightEdge{0, r / 2});
  s.records.push_back(StraightEdge{-r / 2, 0});
  return s;
}

// The shape tessellated straight under the matrix, every vertex mapped by the
// builder as the tessellator hands it over: the mesh of a shape never placed
// before.
Mesh tessellated_under(const ShapeFixture& s, const Matrix& matrix) {
  platform::PathBuilder builder;
  build_shape_path(s.records, builder);
  const platform::Path path = builder.build();
  const ColorF color = first_fill_color(s.fills);
  Mesh mesh;
  MeshBuilder sink(mesh.vertices, mesh.indices, color, MeshMatrix::from(matrix));
  // Uses the even-odd rule whatever the fixture says and has no fallback, so it is a valid
  // reference just for even-odd shapes that tessellate at the tolerance of 0.5.
  EXPECT_EQ(platform::fill_path(path, {0.5f, platform::FillRule::EvenOdd}, sink), platform::TessStatus::Ok);
  mesh.batches.push_back({color, 0, std::uint32_t(mesh.indices.size())});
  return mesh;
}

bool same_bits(const Mesh& a, const Mesh& b) {
  if (a.vertices.size() != b.vertices.size() || a.indices != b.indices || a.batches != b.batches) return false;
  // Compares the stored bits, so even 0.0 and -0.0 differ, which == on floats would let pass. This
  // needs a Vertex without padding bytes, as their values could differ between equal vertices.
  // Bitmaps are not compared.
  return std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)) == 0;
}

TEST(MeshCache, MovingShapeIsPlacedFromItsTessellationBitForBit) {
  const ShapeFixture s = flower(1500);
  // The scales are 16.16 fixed point: 98304 is 1.5, and 46341 is about 0.7071, the sine and cosine
  // of 45 degrees. A move of 7 twips is 0.35 pixels, so rounding in the mapping would show.
  const Matrix placements[] = {
      Matrix::identity(),
      {65536, 0, 0, 65536, 7, -3},            // sub-pixel moves
      {65536, 0, 0, 65536, 12345, 6789},      // a moving shape
      {65536, 0, 0, 65536, -4001, 20},
      {131072, 0, 0, 98304, 200, 400},        // scaled
      {46341, 46341, -46341, 46341, 999, 1},  // turned by 45 degrees
      {-65536, 0, 0, 65536, 0, 0},            // mirrored
      {65536, 0, 0, 65536, 0, 0},             // identity again: a cache hit
  };
  log::LogCapture capture;
  MeshCache cache;
  for (const Matrix& m : placements) {
    const auto mesh = mesh_for_shape(cache, s.input(), m);
    ASSERT_TRUE(mesh);
    // Mapping the kept vertices afterwards has to do the same float arithmetic as mapping them
    // while tessellating; otherwise a shape could change slightly depending on what the cache
    // held.
    EXPECT_TRUE(same_bits(*mesh, tessellated_under(s, m))) << m.tx << "," << m.ty;
    EXPECT_TRUE(same_bits(*mesh, *tessellate_shape(s.input(), m)));
  }
  // One tessellation served all eight placements, and the repeated identity added no entry, which
  // leaves seven.
  EXPECT_EQ(cache.local_size(), 1u);
  EXPECT_EQ(cache.size(), 7u);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(MeshCache, OwnTessellationIsKeptPerShapeNotPerId) {
  MeshCache cache;
  ShapeFixture small = square_px(10), big = square_px(40);
  small.id = big.id = 3;
  const auto a = mesh_for_shape(cache, small.input(), Matrix::identity());
  // The second matrix has to differ: shape_key covers the id and matrix alone, so under one matrix
  // these two shapes would share a placed entry. The tessellation lookup has to tell them apart
  // despite the common id.
  const auto b = mesh_for_shape(cache, big.input(), Matrix{65536, 0, 0, 65536, 20, 0});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*b, *tessellate_shape(big.input(), Matrix{65536, 0, 0, 65536, 20, 0}));
  // Clearing drops the shapes' own tessellations along with the placed items.
  cache.clear();
  EXPECT_EQ(cache.local_size(), 0u);
}

TEST(MeshCache, PlacingATessellationRepeatsItsDiagnostics) {
  log::LogCapture capture;
  // Filled in by hand and without geometry, as just the reporting is tested: bad triangles go to
  // stderr in the order they were kept, and the fallback warning goes to the log with the given
  // id.
  ShapeTessellation local;
  local.fallback_warned = true;
  local.bad_triangles = {{3, 3, 4}, {1, 0, 0}};
  testing::internal::CaptureStderr();
  report_tessellation(local, 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad triangle 3 3 4\nbad triangle 1 0 0\n");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{kFallbackLine}));
}

TEST(MeshCache, OwnTessellationsCountInTheBudgetAndAreEvictedLeastRecentlyUsedFirst) {
  // Many shapes, each met once under one matrix: without counting their own
  // tessellations the cache would keep one per shape whatever the budget.
  std::vector<ShapeFixture> shapes;
  for (std::uint16_t id = 1; id <= 30; ++id) {
    // Radii run from 640 to 1800 twips, so every shape has its own outline as well as its own id.
    shapes.push_back(flower(600 + 40 * id));
    shapes.back().id = id;
  }
  const Matrix moved{65536, 0, 0, 65536, 200, 0};
  const ShapeFixture& largest = shapes.back();
  // What the largest shape costs when met for the first time: its own tessellation plus one placed
  // item. The budget is four times that, far too little for all thirty.
  const std::size_t one = MeshCache::tessellation_bytes(*tessellate_shape_local(largest.input())) +
                          MeshCache::entry_bytes(one_item(tessellate_shape(largest.input(), moved)));
  MeshCache cache(one * 4);
  for (const ShapeFixture& s : shapes) {
    const auto mesh = mesh_for_shape(cache, s.input(), moved);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(same_bits(*mesh, *tessellate_shape(s.input(), moved)));
    EXPECT_LE(cache.bytes(), cache.byte_budget());
  }
  // Loose bounds on purpose: the upper one proves that old tessellations were evicted, the lower
  // one that the budget does not push out all of them.
  EXPECT_LT(cache.local_size(), 6u);
  EXPECT_GT(cache.local_size(), 0u);
  // Placing a kept shape under a new matrix uses its tessellation, which
  // then outlives the next eviction; an evicted one is tessellated again,
  // to the same mesh.
  const ShapeFixture& last = shapes.back();
  ASSERT_TRUE(cache.find_local(last.input()));
  EXPECT_FALSE(cache.find_local(shapes.front().input()));
  // A matrix not used before, so no placed item can answer and the shape's kept tessellation is
  // needed.
  const Matrix again{65536, 0, 0, 65536, 400, 20};
  ASSERT_TRUE(mesh_for_shape(cache, last.input(), again));
  ASSERT_TRUE(mesh_for_shape(cache, shapes.front().input(), again));
  EXPECT_TRUE(cache.find_local(last.input()));
  EXPECT_TRUE(same_bits(*mesh_for_shape(cache, shapes.front().input(), again),
                        *tessellate_shape(shapes.front().input(), again)));
}

}  // namespace
}  // namespace vorlux::render
