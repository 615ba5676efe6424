// The GPU renderer against the software renderer, item by item: every paint
// kind and spread, bitmap fills repeating or clipped, smoothed or not, colour
// transforms on every paint, and masks (single, nested, masks of masked
// content, ill-formed sequences), each frame drawn on the GPU itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/gpu/swf_gpu_renderer.h"
#include "gpu_support.h"
#include "scene.h"

namespace vorlux::render {
namespace {

using namespace test_scene;
using namespace test_gpu;

// Scene coordinates below are pixels of this 64 x 48 frame, so changing its size changes what the
// shapes cover.
constexpr std::uint32_t kW = 64, kH = 48;
constexpr PackedColor kOpaqueWhite = 0xFFFFFFFF;
constexpr ColorF kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr ColorF kBlue{0.0f, 0.0f, 1.0f, 1.0f};
// Stored in 8 bits this is (0, 204, 51), the value the mask test expects.
constexpr ColorF kGreen{0.0f, 0.8f, 0.2f, 1.0f};

// A rectangle painted with a gradient whose square spans about a quarter of
// the frame around its centre, so spreads repeat and reflect it.
DrawItem gradient_rect(PaintKind kind, SpreadMode spread, float focal = 0.0f) {
  // Starts from a plain rectangle and replaces its paint, so the geometry is the same for each
  // gradient kind. The focal value is set whatever the kind.
  DrawItem item = rect(2, 2, 62, 46, kRed);
  item.paint.kind = kind;
  item.paint.spread = spread;
  item.paint.focal = focal;
  item.paint.stop_count = 3;
  item.paint.stops[0] = {0, {255, 0, 0, 255}};
  // The middle stop is partly transparent, so the result also depends on what lies beneath and a
  // blending difference would show.
  item.paint.stops[1] = {128, {20, 200, 40, 160}};
  item.paint.stops[2] = {255, {0, 0, 255, 255}};
  // Turned a little, so the gradient crosses rows and columns.
  item.paint.to_paint = {0.075f, 0.02f, -0.02f, 0.075f, -2.1f, -1.2f};
  return item;
}

// The first n bytes of a bitmap's texels.
std::vector<std::uint8_t> first_bytes(const SharedBytes& texels, std::size_t n) {
  // n must not exceed the size, as the end iterator is formed without a check. Callers leave the
  // bitmap's width and height alone, and that mismatch is what makes it short.
  return std::vector<std::uint8_t>(texels.begin(), texels.begin() + n);
}

// A 4 x 3 bitmap of 48 bytes. Byte 3 is the alpha of texel 0, and byte 4 * 5 + 3 = 23 that of
// texel 5, in column 1 of row 1. Each call builds a new buffer with equal content, which the
// upload test relies on.
MeshBitmap checker_bitmap() {
  MeshBitmap b = pattern_bitmap(4, 3);
  std::vector<std::uint8_t> texels = b.rgba.copy();
  texels[3] = 128;        // one half-transparent texel
  texels[4 * 5 + 3] = 0;  // and one transparent one
  b.rgba = std::move(texels);
  return b;
}

DrawItem bitmap_fill_rect(bool repeat, bool smooth, PaintMatrix m) {
  DrawItem item = rect(4, 4, 60, 44, kRed);
  item.mesh.bitmap = checker_bitmap();
  item.paint.kind = PaintKind::kBitmapFill;
  item.paint.repeat = repeat;
  item.paint.smooth = smooth;
  item.paint.to_paint = m;
  return item;
}

// Multipliers are in 1/256, so red is halved and alpha scaled by 200 / 256, about 0.78. Blue is
// inverted: 255 becomes -255 + 255 = 0 and 0 becomes 255. Adding 60 to green can pass 255, so
// clamping is exercised too.
swf::ColorTransform tint() {
  swf::ColorTransform t = swf::ColorTransform::neutral();
  t.r_mult = 128;
  t.g_add = 60;
  t.b_mult = -256;
  t.b_add = 255;
  t.a_mult = 200;
  return t;
}

// One frame to draw: the items in painting order, later ones over earlier ones, and a name that
// appears in failure messages.
struct Case {
  std::string name;
  std::vector<DrawItem> items;
};

std::vector<Case> paint_cases() {
  std::vector<Case> cases;
  const std::pair<SpreadMode, const char*> spreads[] = {
      {SpreadMode::kPad, "pad"}, {SpreadMode::kReflect, "reflect"}, {SpreadMode::kRepeat, "repeat"}};
  const std::pair<PaintKind, const char*> kinds[] = {{PaintKind::kLinearGradient, "linear"},
                                                     {PaintKind::kRadialGradient, "radial"},
                                                     {PaintKind::kFocalGradient, "focal"}};
  // Nine cases, each kind with each spread. The blue rectangle lies under one part of the gradient
  // only, so its transparent stretches blend with both that and the background.
  for (auto [kind, kind_name] : kinds) {
    for (auto [spread, spread_name] : spreads) {
      cases.push_back({std::string(kind_name) + " " + spread_name,
                       {rect(0, 0, 30, 30, kBlue), gradient_rect(kind, spread, 0.6f)}});
    }
  }
  DrawItem linear_rgb = gradient_rect(PaintKind::kLinearGradient, SpreadMode::kReflect);
  linear_rgb.paint.interpolation = GradientInterpolation::kLinearRgb;
  cases.push_back({"linear RGB interpolation", {linear_rgb}});
  DrawItem focal_left = gradient_rect(PaintKind::kFocalGradient, SpreadMode::kPad, -0.9f);
  cases.push_back({"focal point near the edge", {focal_left}});
  DrawItem one_stop = gradient_rect(PaintKind::kRadialGradient, SpreadMode::kPad);
  // The other two stops stay in the array, so a renderer that read past stop_count would show
  // their colours.
  one_stop.paint.stop_count = 1;
  cases.push_back({"one stop", {one_stop}});

  // Horizontally this maps x = 4 to 60 onto 0.3x - 1, that is 0.2 to 17, and vertically y = 4 to
  // 44 onto 0.5 to 10.5. The range is far wider than one bitmap, so repeating and clipping give
  // different pictures.
  const PaintMatrix scaled{0.3f, 0.0f, 0.0f, 0.25f, -1.0f, -0.5f};
  const PaintMatrix turned{0.2f, 0.12f, -0.12f, 0.2f, 1.0f, -2.0f};
  for (bool repeat : {true, false}) {
    for (bool smooth : {false, true}) {
      const std::string name = std::string(repeat ? "repeating" : "clipped") + (smooth ? " smooth" : " nearest");
      cases.push_back({name + " bitmap fill", {rect(10, 10, 50, 40, kGreen), bitmap_fill_rect(repeat, smooth, scaled)}});
      cases.push_back({name + " turned bitmap fill", {bitmap_fill_rect(repeat, smooth, turned)}});
    }
  }
  // The two short-bitmap cases differ on purpose: a bitmap fill with 20 of its 48 bytes draws
  // nothing at all, while a textured quad with 20 of 36 bytes still draws the texels it has.
  DrawItem short_fill = bitmap_fill_rect(true, false, scaled);
  short_fill.mesh.bitmap->rgba = first_bytes(short_fill.mesh.bitmap->rgba, 20);  // not a whole bitmap: draws nothing
  cases.push_back({"bitmap fill of a short bitmap", {rect(0, 0, 20, 20, kBlue), short_fill}});

  DrawItem short_textured = textured_rect(4, 4, 60, 44, pattern_bitmap(3, 3));
  short_textured.mesh.bitmap->rgba = first_bytes(short_textured.mesh.bitmap->rgba, 4 * 5);  // texels past the fifth are absent
  cases.push_back({"textured quad of a short bitmap", {rect(0, 0, 40, 40, kBlue), short_textured}});

  // Colour transforms on every paint.
  DrawItem solid = rect(6, 6, 50, 40, kRed);
  DrawItem textured = textured_rect(20, 10, 60, 44, checker_bitmap());
  DrawItem gradient = gradient_rect(PaintKind::kRadialGradient, SpreadMode::kRepeat);
  DrawItem fill = bitmap_fill_rect(true, true, scaled);
  std::vector<DrawItem> tinted = {solid, textured, gradient, fill};
  // The vector holds copies, so gradient stays untinted for the two fading cases that follow.
  for (DrawItem& item : tinted) item.color_transform = tint();
  cases.push_back({"tinted solid", {tinted[0]}});
  cases.push_back({"tinted textured quad", {rect(0, 0, 30, 30, kBlue), tinted[1]}});
  cases.push_back({"tinted gradient", {tinted[2]}});
  cases.push_back({"tinted bitmap fill", {tinted[3]}});
  DrawItem faded = rect(10, 10, 54, 38, kBlue);
  faded.color_transform.a_mult = 100;
  cases.push_back({"faded solid over a gradient", {gradient, faded}});
  DrawItem hidden = rect(10, 10, 54, 38, kBlue);
  // With an alpha multiplier of 0 the rectangle must leave the gradient under it unchanged.
  hidden.color_transform.a_mult = 0;
  cases.push_back({"transform to transparent", {gradient, hidden}});
  return cases;
}

DrawItem marker(DrawOp op) { return mask_marker(op); }

// A mask is a sequence: begin, the items that shape it, end, the content it limits, pop. Between
// begin and end items add coverage and are not painted; active masks intersect.
std::vector<Case> mask_cases() {
  const DrawItem begin = marker(DrawOp::kMaskBegin), end = marker(DrawOp::kMaskEnd), pop = marker(DrawOp::kMaskPop);
  const DrawItem under = gradient_rect(PaintKind::kLinearGradient, SpreadMode::kReflect);
  DrawItem mask_a = triangle(0, 0, 60, 8, 20, 46, kRed);
  DrawItem mask_b = rect(14, 14, 58, 40, kBlue);
  DrawItem bitmap_mask = textured_rect(30, 0, 64, 30, checker_bitmap());  // covers whatever its texels
  DrawItem invisible_mask = rect(2, 30, 40, 46, {0, 0, 0, 0});            // covers though it paints nothing
  // In "a mask made of masked content" the inner mask_b clips mask_a while the outer mask is being
  // built, and the first pop removes mask_b. The outer end then leaves the overlap of both as the
  // mask for the content. In the last case the outer end also drops the inner mask, which has no
  // pop of its own, so a single pop restores the unmasked state.
  std::vector<Case> cases = {
      {"a mask", {rect(0, 0, 64, 48, kBlue), begin, mask_a, end, under, pop, rect(40, 30, 60, 44, kGreen)}},
      {"a mask of two items", {begin, mask_b, bitmap_mask, end, under, pop}},
      {"an invisible item masks", {begin, invisible_mask, end, under, pop}},
      {"nested masks intersect",
       {begin, mask_a, end, begin, mask_b, end, under, pop, rect(0, 20, 64, 30, kGreen), pop}},
      {"a mask made of masked content",
       {begin, begin, mask_b, end, mask_a, pop, end, under, pop}},
      {"a mask inside a mask being built, around an active one",
       {begin, mask_b, end, begin, begin, invisible_mask, end, mask_a, pop, end, under, pop, pop}},
      {"two masks one after the other",
       {begin, mask_a, end, under, pop, begin, mask_b, end, rect(0, 0, 64, 48, kBlue), pop}},
      {"an end with no mask open and a pop with none active",
       {end, pop, rect(0, 0, 30, 30, kBlue), begin, mask_a, end, under, pop, pop}},
      {"a mask left open at the end", {begin, mask_a, end, under, begin, mask_b}},
      {"an end dropping a mask opened inside it",
       {begin, mask_b, begin, invisible_mask, end, end, under, pop}},
  };
  return cases;
}

// Both renderers live through the whole list, so state left behind by one case, such as a mask
// still open at the end of its frame, would spoil the next comparison.
void expect_gpu_matches(const std::vector<Case>& cases) {
  SwfCpuRenderer cpu(kW, kH);
  auto gpu = software_gpu(kW, kH);
  ASSERT_TRUE(gpu);
  for (const Case& c : cases) {
    EXPECT_FALSE(SwfGpuRenderer::needs_software(c.items)) << c.name;
    // Two backgrounds, because an error in alpha can vanish against one colour and show against
    // another.
    for (PackedColor bg : {kOpaqueWhite, pack_rgba(30, 60, 90, 255)}) {
      const RgbaFrame want = render_ok(cpu, bg, c.items);
      const RgbaFrame got = render_ok(*gpu, bg, c.items);
      expect_close(got, want, c.name);
    }
  }
  // A frame handed to the software renderer would match it trivially, so the comparisons mean
  // something only if this count is zero.
  EXPECT_EQ(gpu->software_frames(), 0u);
}

TEST(GpuPaints, EveryPaintAndColourTransformMatchesTheSoftwareRenderer) { expect_gpu_matches(paint_cases()); }

TEST(GpuPaints, MasksMatchTheSoftwareRenderer) { expect_gpu_matches(mask_cases()); }

// Compares with fixed colours instead of the software renderer, so a mistake shared by both
// renderers would still be found.
TEST(GpuPaints, AMaskShowsOnlyWhatItCovers) {
  auto gpu = software_gpu(kW, kH);
  ASSERT_TRUE(gpu);
  const std::vector<DrawItem> items = {marker(DrawOp::kMaskBegin), rect(10, 10, 30, 30, kRed),
                                       marker(DrawOp::kMaskEnd),   rect(0, 0, 64, 48, kBlue),
                                       marker(DrawOp::kMaskPop),   rect(40, 0, 50, 10, kGreen)};
  const RgbaFrame f = render_ok(*gpu, kOpaqueWhite, items);
  EXPECT_EQ(pixel(f, 20, 20), (Px{0, 0, 255, 255}));     // inside the mask
  EXPECT_EQ(pixel(f, 5, 5), (Px{255, 255, 255, 255}));   // outside it; the mask itself is not drawn
  EXPECT_EQ(pixel(f, 45, 5), (Px{0, 204, 51, 255}));     // after the pop nothing is masked
}

TEST(GpuPaints, MasksNestedDeeperThanTheStencilAreDrawnInSoftware) {
  std::vector<DrawItem> items;
  // The bound is inclusive, giving one mask more than kMaxGpuMaskDepth. None is popped, so all of
  // them are active when the gradient is drawn.
  for (std::size_t i = 0; i <= kMaxGpuMaskDepth; ++i) {
    items.push_back(marker(DrawOp::kMaskBegin));
    items.push_back(rect(float(i), float(i), 60, 44, kRed));
    items.push_back(marker(DrawOp::kMaskEnd));
  }
  items.push_back(gradient_rect(PaintKind::kRadialGradient, SpreadMode::kPad));
  EXPECT_TRUE(SwfGpuRenderer::needs_software(items));
  // Dropping the first three items removes one whole begin, shape, end group and leaves exactly
  // the deepest nesting the GPU accepts.
  std::vector<DrawItem> fits(items.begin() + 3, items.end());
  EXPECT_FALSE(SwfGpuRenderer::needs_software(fits));
  auto gpu = software_gpu(kW, kH);
  ASSERT_TRUE(gpu);
  SwfCpuRenderer cpu(kW, kH);
  // Exact equality is right here, as the software path draws both frames. The frame that fits goes
  // through the GPU and is compared with a tolerance, and the counter must stay at 1.
  EXPECT_EQ(render_ok(*gpu, kOpaqueWhite, items).rgba, render_ok(cpu, kOpaqueWhite, items).rgba);
  EXPECT_EQ(gpu->software_frames(), 1u);
  expect_close(render_ok(*gpu, kOpaqueWhite, fits), render_ok(cpu, kOpaqueWhite, fits), "eight masks");
  EXPECT_EQ(gpu->software_frames(), 1u);
}

TEST(GpuPaints, ABitmapTheDeviceCannotHoldSendsTheFrameToSoftware) {
  auto gpu = software_gpu(kW, kH);
  ASSERT_TRUE(gpu);
  SwfCpuRenderer cpu(kW, kH);
  const std::uint32_t too_wide = 65536;  // beyond any device's texture side
  MeshBitmap strip;
  strip.width = too_wide;
  strip.height = 1;
  // The strip is complete, 65536 * 4 = 262144 bytes, so its width alone is what the device
  // refuses.
  strip.rgba = std::vector<std::uint8_t>(std::size_t(too_wide) * 4, 200);
  const std::vector<DrawItem> items = {gradient_rect(PaintKind::kLinearGradient, SpreadMode::kPad),
                                       textured_rect(4, 4, 40, 30, strip)};
  // The gradient in the same frame could be drawn on the GPU, but the fallback takes the frame as
  // a whole, so the bytes are identical and one software frame is counted.
  EXPECT_EQ(render_ok(*gpu, kOpaqueWhite, items).rgba, render_ok(cpu, kOpaqueWhite, items).rgba);
  EXPECT_EQ(gpu->software_frames(), 1u);
  // The renderer goes on drawing on the GPU.
  const std::vector<DrawItem> fits = {items[0]};
  expect_close(render_ok(*gpu, kOpaqueWhite, fits), render_ok(cpu, kOpaqueWhite, fits), "after the fallback");
  EXPECT_EQ(gpu->software_frames(), 1u);
}

TEST(GpuPaints, BitmapsAndRampsAreUploadedOnceAcrossFrames) {
  auto gpu = software_gpu(kW, kH);
  ASSERT_TRUE(gpu);
  const DrawItem gradient = gradient_rect(PaintKind::kLinearGradient, SpreadMode::kPad);
  // Four frames with three bitmap items each make twelve uses in new buffers. Two uploads in the
  // end mean that bitmaps are recognised by their content and not by their buffer.
  for (int frame = 0; frame < 4; ++frame) {
    // Fresh copies every frame, as the engine makes them.
    std::vector<DrawItem> items = {gradient, bitmap_fill_rect(true, false, {0.3f, 0, 0, 0.3f, 0, 0}),
                                   textured_rect(0, 0, 20, 20, checker_bitmap()),
                                   textured_rect(30, 0, 50, 20, pattern_bitmap(2, 2))};
    items[0].paint.to_paint.tx += 0.1f * float(frame);  // moved: the same ramp
    render_ok(*gpu, kOpaqueWhite, items);
  }
  EXPECT_EQ(gpu->bitmap_uploads(), 2u);  // the checker (twice in a frame) and the 2x2 pattern
  EXPECT_EQ(gpu->ramp_uploads(), 1u);
  // New content is new texture.
  DrawItem changed = textured_rect(0, 0, 20, 20, checker_bitmap());
  std::vector<std::uint8_t> texels = changed.mesh.bitmap->rgba.copy();
  // One flipped bit in one texel must already count as another bitmap, and likewise for one
  // gradient stop below. Each counter therefore rises by exactly one.
  texels[0] ^= 1;
  changed.mesh.bitmap->rgba = std::move(texels);
  DrawItem other_ramp = gradient;
  other_ramp.paint.stops[1].rgba[0] ^= 1;
  render_ok(*gpu, kOpaqueWhite, {changed, other_ramp});
  EXPECT_EQ(gpu->bitmap_uploads(), 3u);
  EXPECT_EQ(gpu->ramp_uploads(), 2u);
  EXPECT_EQ(gpu->software_frames(), 0u);
}

TEST(GpuPaints, MoreGradientsThanTheAtlasHoldsStillDraw) {
  auto gpu = software_gpu(kW, kH);
  ASSERT_TRUE(gpu);
  SwfCpuRenderer cpu(kW, kH);
  // Two frames of 200 different gradients each: the second evicts rows the
  // first used; none of a frame's own rows is lost while it is drawn.
  for (int frame = 0; frame < 2; ++frame) {
    std::vector<DrawItem> items;
    for (int i = 0; i < 200; ++i) {
      DrawItem g = gradient_rect(PaintKind::kLinearGradient, SpreadMode::kPad);
      // Only the mesh is replaced, so the gradient paint stays. The cells are 4 x 4 pixels, 16 to
      // a row. Items 192 to 199 start at y = 48, just below the frame, yet their ramps are part of
      // the expected upload count.
      g.mesh = rect(float(i % 16) * 4, float(i / 16) * 4, float(i % 16) * 4 + 4, float(i / 16) * 4 + 4, kRed).mesh;
      // Red runs from 0 to 199 within a frame and green is 0 or 100 by frame, so all 400 ramps
      // differ.
      g.paint.stops[1].rgba = {std::uint8_t(i), std::uint8_t(frame * 100), 7, 255};
      items.push_back(g);
    }
    expect_close(render_ok(*gpu, kOpaqueWhite, items), render_ok(cpu, kOpaqueWhite, items), "many gradients");
  }
  // Exactly one upload for each ramp: a row evicted while its own frame still needed it would have
  // to be uploaded again and raise the count.
  EXPECT_EQ(gpu->ramp_uploads(), 400u);
  EXPECT_EQ(gpu->software_frames(), 0u);
}

}  // namespace
}  // namespace vorlux::render
