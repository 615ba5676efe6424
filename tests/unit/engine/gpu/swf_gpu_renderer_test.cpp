// SwfGpuRenderer on Mesa's software device (llvmpipe): set-up, rows, blending,
// bad meshes, threads, failures and sizes.
#include "engine/gpu/swf_gpu_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/render/tessellator.h"
#include "gpu_support.h"
#include "scene.h"

namespace vorlux::render {
namespace {

using namespace test_scene;
using namespace test_gpu;
namespace gpu = platform::gpu;

constexpr PackedColor kOpaqueWhite = 0xFFFFFFFF;
constexpr ColorF kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr ColorF kBlue{0.0f, 0.0f, 1.0f, 1.0f};
constexpr ColorF kYellow{1.0f, 1.0f, 0.0f, 1.0f};

// Pixels whose 5x5 neighbourhood is one colour in `reference`: away from
// every edge, where coverage rules cannot differ between the renderers.
template <class F>
void for_each_interior(const RgbaFrame& reference, F&& f) {
  constexpr int kRadius = 2;
  const int w = int(reference.width), h = int(reference.height);
  for (int y = kRadius; y < h - kRadius; ++y) {
    for (int x = kRadius; x < w - kRadius; ++x) {
      const Px c = pixel(reference, x, y);
      bool uniform = true;
      for (int dy = -kRadius; dy <= kRadius && uniform; ++dy)
        for (int dx = -kRadius; dx <= kRadius && uniform; ++dx) uniform = pixel(reference, x + dx, y + dy) == c;
      if (uniform) f(x, y);
    }
  }
}

TEST(SwfGpuRenderer, EmptyListGivesTheBackground) {
  struct Case {
    std::uint32_t w, h;
    PackedColor bg;
  };
  // 100 is no multiple of the 64-pixel row alignment of the read-back.
  for (const Case& c : {Case{4, 2, 0xFF0000FF}, Case{100, 7, pack_rgba(10, 20, 30, 40)}, Case{1, 1, 0}}) {
    auto r = software_gpu(c.w, c.h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), (FrameSize{c.w, c.h}));
    const RgbaFrame f = render_ok(*r, c.bg, {});
    ASSERT_EQ(f.width, c.w);
    ASSERT_EQ(f.height, c.h);
    EXPECT_EQ(f.timestamp, 0.0);
    EXPECT_EQ(f.frame_index, 0u);
    EXPECT_EQ(f.rgba, make_background_frame(c.w, c.h, c.bg).rgba) << c.w << "x" << c.h;
  }
}

TEST(SwfGpuRenderer, RowsComeBackTopFirst) {
  auto r = software_gpu(100, 8);
  ASSERT_TRUE(r);
  const RgbaFrame f = render_ok(*r, kOpaqueWhite, {rect(10, 1, 30, 3, kRed)});
  EXPECT_EQ(pixel(f, 20, 2), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 20, 6), (Px{255, 255, 255, 255}));
  EXPECT_EQ(pixel(f, 50, 2), (Px{255, 255, 255, 255}));
}

TEST(SwfGpuRenderer, SolidAndTexturedItemsMatchTheSoftwareRenderer) {
  constexpr std::uint32_t kW = 96, kH = 64;
  const std::vector<DrawItem> items = {
      textured_rect(4, 4, 40, 30, pattern_bitmap(3, 2)),
      rect(30, 10, 80, 50, kRed),
      triangle(10, 60, 50, 20, 90, 62, kBlue),
      rect(60, 2, 94, 20, {0.2f, 0.6f, 0.4f, 1.0f}),
      rect(20, 40, 70, 58, {1.0f, 1.0f, 1.0f, 0.5f}),  // half-transparent over both
      rect(0, 0, 8, 8, {0.0f, 0.0f, 0.0f, 0.0f}),      // alpha 0 leaves the target alone
  };
  for (PackedColor bg : {kOpaqueWhite, pack_rgba(0, 40, 80, 255)}) {
    SwfCpuRenderer cpu(kW, kH);
    const RgbaFrame want = render_ok(cpu, bg, items);
    auto r = software_gpu(kW, kH);
    ASSERT_TRUE(r);
    const RgbaFrame got = render_ok(*r, bg, items);
    ASSERT_EQ(got.rgba.size(), want.rgba.size());
    int compared = 0;
    for_each_interior(want, [&](int x, int y) {
      const Px a = pixel(got, x, y), b = pixel(want, x, y);
      // The software blend truncates where the GPU rounds: one step at most.
      for (int i = 0; i < 4; ++i) ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1) << x << "," << y << " ch " << i;
      if (b[3] == 255 && (b == Px{255, 0, 0, 255} || b == Px{0, 0, 255, 255})) {
        ASSERT_EQ(a, b) << x << "," << y;
      }
      ++compared;
    });
    EXPECT_GT(compared, 0);
    // Edges too: both renderers cover by the same rule.
    expect_close(got, want, "solid and textured items");
    // Inside the bitmap, texels are the software rasteriser's own, exactly.
    EXPECT_EQ(pixel(got, 10, 10), pixel(want, 10, 10));
    EXPECT_EQ(pixel(got, 10, 10), (Px{40, 30, 200, 255}));
  }
}

TEST(SwfGpuRenderer, HalfTransparentFillBlendsOverOpaque) {
  auto r = software_gpu(16, 16);
  ASSERT_TRUE(r);
  const std::vector<DrawItem> items = {rect(2, 2, 14, 14, {1.0f, 0.0f, 0.0f, 0.5f})};
  const RgbaFrame f = render_ok(*r, kOpaqueWhite, items);
  // Every pixel of the square is blended once, its shared diagonal too.
  for (const auto& [x, y] : {std::pair{11, 4}, std::pair{8, 8}, std::pair{2, 2}, std::pair{13, 13}}) {
    const Px p = pixel(f, x, y);
    EXPECT_EQ(p[0], 255);
    EXPECT_NEAR(p[1], 128, 1) << x << "," << y;
    EXPECT_NEAR(p[2], 128, 1) << x << "," << y;
    EXPECT_EQ(p[3], 255);
  }
  EXPECT_EQ(pixel(f, 14, 14), (Px{255, 255, 255, 255}));
  SwfCpuRenderer cpu(16, 16);
  expect_close(f, render_ok(cpu, kOpaqueWhite, items), "half-transparent square", 0.0, 0.0);
}

// GL's rasterisation and the software rasteriser cover the same pixels:
// those whose centres lie inside a triangle, a centre on a shared edge by one
// triangle only. Corners on the 1/256 grid that GL snaps to, so that both
// see the same edges; many lie exactly on pixel centres.
TEST(SwfGpuRenderer, CoverageByPixelCentresMatchesTheSoftwareRenderer) {
  const ColorF half{1.0f, 0.0f, 0.0f, 0.5f};
  DrawItem fan;
  fan.color = half;
  fan.mesh.vertices.push_back(vtx(8.25f, 7.5f));
  const float ring[][2] = {{2, 2}, {8.5f, 2}, {14, 2}, {14, 9.5f}, {14, 14}, {5.5f, 14}, {2, 14}, {2, 6.5f}};
  for (const auto& p : ring) fan.mesh.vertices.push_back(vtx(p[0], p[1]));
  for (std::uint32_t i = 0; i < 8; ++i) fan.mesh.indices.insert(fan.mesh.indices.end(), {0, 1 + i, 1 + (i + 1) % 8});
  struct Case {
    const char* name;
    std::vector<DrawItem> items;
  };
  const Case cases[] = {
      {"half-transparent square", {rect(1, 1, 10, 10, half)}},
      {"square on pixel centres", {rect(1.5f, 1.5f, 10.5f, 10.5f, half)}},
      {"sliver across a row centre", {triangle(1, 2.25f, 7, 2.25f, 3, 2.75f, kRed)}},
      {"sliver between row centres", {triangle(1, 2, 7, 2, 3, 2.375f, kRed)}},
      {"sliver with its top on a row centre", {triangle(1, 2.5f, 7, 2.5f, 3, 2.75f, kRed)}},
      {"sliver with its bottom on a row centre", {triangle(3, 2.25f, 1, 2.5f, 7, 2.5f, kRed)}},
      {"slanted sliver", {triangle(0, 1.25f, 8, 2.75f, 0, 1.75f, kRed)}},
      {"one-pixel lines on pixel boundaries", {rect(4, 1, 5, 12, kRed), rect(1, 6, 12, 7, kBlue)}},
      {"one-pixel lines through pixel centres", {rect(4.5f, 1, 5.5f, 12, kRed), rect(1, 6.5f, 12, 7.5f, kBlue)}},
      {"abutting on a pixel boundary", {rect(2, 1, 6, 5, half), rect(6, 1, 10, 5, half)}},
      {"abutting on pixel centres", {rect(2, 1.5f, 6.5f, 5.5f, half), rect(6.5f, 1.5f, 10, 5.5f, half)}},
      {"a fan around a point", {fan}},
      {"a diagonal through pixel centres", {triangle(0.5f, 0.5f, 12.5f, 12.5f, 0.5f, 12.5f, half),
                                            triangle(0.5f, 0.5f, 12.5f, 0.5f, 12.5f, 12.5f, half)}},
  };
  auto r = software_gpu(16, 16);
  ASSERT_TRUE(r);
  SwfCpuRenderer cpu(16, 16);
  for (const Case& c : cases) {
    const RgbaFrame want = render_ok(cpu, kOpaqueWhite, c.items);
    const RgbaFrame got = render_ok(*r, kOpaqueWhite, c.items);
    const FrameDiff d = compare_frames(got, want, kChannelTolerance);
    EXPECT_EQ(d.off, 0u) << c.name << ": worst channel difference " << d.worst;
  }
}

TEST(SwfGpuRenderer, ListOrderHoldsWithBitmapsBetweenShapes) {
  constexpr std::uint32_t kW = 64, kH = 48;
  // Red, then a bitmap over part of it, then blue over part of the bitmap,
  // then another bitmap over the blue.
  const std::vector<DrawItem> items = {
      rect(0, 0, 40, 40, kRed),
      textured_rect(20, 10, 50, 30, pattern_bitmap(1, 1)),
      rect(30, 20, 60, 45, kBlue),
      textured_rect(50, 35, 62, 46, pattern_bitmap(2, 1)),
  };
  SwfCpuRenderer cpu(kW, kH);
  const RgbaFrame want = render_ok(cpu, kOpaqueWhite, items);
  auto r = software_gpu(kW, kH);
  ASSERT_TRUE(r);
  const RgbaFrame got = render_ok(*r, kOpaqueWhite, items);
  expect_close(got, want, "bitmaps between shapes");
  EXPECT_EQ(r->software_frames(), 0u);
  EXPECT_EQ(pixel(got, 25, 15), (Px{40, 30, 200, 255}));  // the bitmap over the red
  EXPECT_EQ(pixel(got, 10, 10), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(got, 40, 25), (Px{0, 0, 255, 255}));   // blue over the bitmap
  EXPECT_EQ(pixel(got, 52, 40), (Px{40, 30, 200, 255}));  // the second bitmap over the blue

  // Bitmaps first: the GPU path keeps list order by itself.
  const std::vector<DrawItem> bitmaps_first = {textured_rect(0, 0, 30, 30, pattern_bitmap(1, 1)),
                                               rect(10, 10, 40, 40, kYellow)};
  const RgbaFrame layered = render_ok(*r, kOpaqueWhite, bitmaps_first);
  EXPECT_EQ(pixel(layered, 5, 5), (Px{40, 30, 200, 255}));
  EXPECT_EQ(pixel(layered, 20, 20), (Px{255, 255, 0, 255}));
  EXPECT_EQ(pixel(layered, 50, 5), (Px{255, 255, 255, 255}));
}

// Two opaque fills sharing curved edges and two strokes, as the tessellation
// gives them: solid paints only, so the GPU draws the frame itself.
std::vector<DrawItem> artwork(const swf::Matrix& m) {
  const auto select = [](std::int32_t x, std::int32_t y, std::optional<std::uint32_t> f0,
                         std::optional<std::uint32_t> f1, std::optional<std::uint32_t> l) {
    StyleChange c;
    c.move_x = x;
    c.move_y = y;
    c.fill_style0 = f0;
    c.fill_style1 = f1;
    c.line_style = l;
    return ShapeRecord{c};
  };
  const std::vector<ShapeRecord> records = {
      select(400, 200, 1, 2, 1),       CurvedEdge{300, 0, 0, 300},  CurvedEdge{0, 300, -300, 0},
      select(400, 200, 0, 2, std::nullopt), CurvedEdge{-300, 0, 0, 300}, CurvedEdge{0, 300, 300, 0},
      select(100, 900, std::nullopt, std::nullopt, 2), StraightEdge{600, -100}, StraightEdge{-300, -250},
  };
  std::vector<FillStyle> fills(2);
  fills[0].color = {220, 40, 40, 255};
  fills[1].color = {40, 40, 220, 255};
  std::vector<LineStyle> lines(2);
  lines[0].width = 60;
  lines[0].color = {0, 0, 0, 255};
  lines[1].width = 100;
  lines[1].color = {0, 160, 0, 255};
  lines[1].start_cap = swf::CapStyle::Square;
  lines[1].join = swf::JoinStyle::Miter;
  auto local = tessellate_shape_local(ShapeInput{3, records, fills, false, lines});
  EXPECT_TRUE(local);
  return local ? place_tessellation(*local, m, nullptr) : std::vector<DrawItem>{};
}

TEST(SwfGpuRenderer, FillRegionsAndStrokesAgreeWithTheSoftwareRenderer) {
  auto r = software_gpu(96, 64);
  ASSERT_TRUE(r);
  SwfCpuRenderer cpu(96, 64);
  const swf::Matrix placements[] = {swf::Matrix::identity(), {98304, 0, 0, 98304, 100, 40}, {46341, 46341, -46341, 46341, 900, 0}};
  for (const swf::Matrix& m : placements) {
    const std::vector<DrawItem> items = artwork(m);
    ASSERT_FALSE(items.empty());
    EXPECT_FALSE(SwfGpuRenderer::needs_software(items));
    const RgbaFrame g = render_ok(*r, kOpaqueWhite, items);
    const RgbaFrame c = render_ok(cpu, kOpaqueWhite, items);
    ASSERT_EQ(g.rgba.size(), c.rgba.size());
    std::size_t inked = 0;
    for (std::size_t i = 0; i < c.rgba.size(); i += 4)
      inked += c.rgba[i] != 255 || c.rgba[i + 1] != 255 || c.rgba[i + 2] != 255;
    ASSERT_GT(inked, 300u);
    expect_close(g, c, "artwork placed at " + std::to_string(m.a) + " " + std::to_string(m.tx));
  }
}

TEST(SwfGpuRenderer, BadMeshesDrawNothingAndNothingCarriesOver) {
  auto r = software_gpu(32, 32);
  ASSERT_TRUE(r);
  DrawItem out_of_range = rect(0, 0, 32, 32, kRed);
  out_of_range.mesh.indices = {0, 1, 7, 0, 2, 3};  // first triangle skipped, second drawn
  DrawItem ragged = rect(0, 0, 32, 32, kBlue);
  ragged.mesh.indices = {0, 1};  // no whole triangle
  r->clear(0xFF00FF00);
  r->draw_meshes(std::vector<DrawItem>{rect(0, 0, 32, 32, kYellow)});
  const RgbaFrame f = render_ok(*r, kOpaqueWhite, {out_of_range, ragged});
  SwfCpuRenderer cpu(32, 32);
  const RgbaFrame want = render_ok(cpu, kOpaqueWhite, {out_of_range, ragged});
  EXPECT_EQ(pixel(f, 4, 28), (Px{255, 0, 0, 255}));     // below the diagonal: triangle 0 2 3
  EXPECT_EQ(pixel(f, 28, 4), (Px{255, 255, 255, 255}));  // above it: skipped
  EXPECT_EQ(pixel(f, 28, 4), pixel(want, 28, 4));
}

TEST(SwfGpuRenderer, ScaleBitmapMatchesTheSoftwareRenderer) {
  auto r = software_gpu(7, 5);
  ASSERT_TRUE(r);
  SwfCpuRenderer cpu(7, 5);
  const MeshBitmap b = pattern_bitmap(3, 2);
  EXPECT_EQ(r->scale_bitmap(b.rgba, 3, 2, 0x80FFFFFF).rgba, cpu.scale_bitmap(b.rgba, 3, 2, 0x80FFFFFF).rgba);
}

TEST(SwfGpuRenderer, TwoRenderersOnTwoThreadsAtOnce) {
  constexpr std::uint32_t kW = 48, kH = 32;
  std::array<std::string, 2> failures;
  auto work = [&](int n) {
    auto adapter = gpu::find_adapter(gpu::DeviceKind::Software);
    if (!adapter) return void(failures[n] = adapter.message());
    auto r = SwfGpuRenderer::create(adapter.value(), kW, kH);
    if (!r) return void(failures[n] = r.error().display());
    const ColorF ink = n == 0 ? kRed : kBlue;
    const Px want = n == 0 ? Px{255, 0, 0, 255} : Px{0, 0, 255, 255};
    for (int frame = 0; frame < 25; ++frame) {
      const std::vector<DrawItem> items = {textured_rect(0, 0, 8, 8, pattern_bitmap(1, 1)),
                                           rect(float(frame), 10, float(frame) + 20, 30, ink)};
      auto f = r.value()->render(kOpaqueWhite, items);
      if (!f) return void(failures[n] = f.error().display());
      if (pixel(f.value(), frame + 10, 20) != want || pixel(f.value(), 4, 4) != Px{40, 30, 200, 255} ||
          pixel(f.value(), 46, 2) != Px{255, 255, 255, 255})
        return void(failures[n] = "wrong picture in frame " + std::to_string(frame));
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
}

TEST(SwfGpuRenderer, AFailingGpuIsAnErrorNotABlankFrame) {
  auto r = software_gpu(16, 16);
  ASSERT_TRUE(r);
  // The context is current on this thread; no other thread can bind it, so
  // the GPU cannot draw there. render() must say so.
  Result<RgbaFrame> elsewhere = AppError::render("not run");
  std::thread t([&] { elsewhere = r->render(kOpaqueWhite, std::vector<DrawItem>{rect(0, 0, 16, 16, kRed)}); });
  t.join();
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error().kind(), ErrorKind::Render);
  // The renderer stays usable on its own thread.
  const RgbaFrame f = render_ok(*r, kOpaqueWhite, {rect(0, 0, 16, 16, kRed)});
  EXPECT_EQ(pixel(f, 8, 8), (Px{255, 0, 0, 255}));
}

TEST(SwfGpuRenderer, SizesTheDeviceCannotTakeAreRefused) {
  auto adapter = gpu::find_adapter(gpu::DeviceKind::Software);
  ASSERT_TRUE(adapter.ok());
  for (auto [w, h] : {std::pair{0u, 16u}, {16u, 0u}, {8193u, 16u}, {16u, 9000u}}) {
    auto r = SwfGpuRenderer::create(adapter.value(), w, h);
    ASSERT_FALSE(r.ok()) << w << "x" << h;
    EXPECT_NE(r.error().text().find("frame size"), std::string::npos);
  }
  EXPECT_FALSE(gpu_size_problem(8192, 8192).has_value());  // 256 MiB of read-back exactly
  EXPECT_FALSE(gpu_size_problem(7680, 4320).has_value());
  EXPECT_EQ(padded_width(100), 128u);
  EXPECT_EQ(padded_width(128), 128u);
}

}  // namespace
}  // namespace vorlux::render
