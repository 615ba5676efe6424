// The off-screen GL layer on Mesa's software device, which every machine of
// the build has (libegl-mesa0, libgl1-mesa-dri).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/gpu/egl_device.h"
#include "platform/gpu/gl_objects.h"

namespace vorlux::platform::gpu {
namespace {

// Params scales by xy and then shifts by zw: with {0.5, 0.5, -1, -1}, position 4 becomes 4 * 0.5 -
// 1 = 1 and position 0 becomes -1. The string starts directly with the version line, as GLSL
// allows only white space and comments before it.
constexpr std::string_view kVertex = R"(#version 330 core
layout(std140) uniform Params { vec4 scale_offset; };
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position * scale_offset.xy + scale_offset.zw, 0.0, 1.0); }
)";
// The alpha of 0.5 makes a blended draw differ from one that replaces the colour.
constexpr std::string_view kFragment = R"(#version 330 core
layout(std140) uniform Params { vec4 scale_offset; };
out vec4 out_color;
void main() { out_color = vec4(1.0, 0.0, 0.0, 0.5); }
)";

// Gives null after a recorded failure, so callers assert on the result before they go on. Targets,
// pipelines and buffers are created without naming a context, so the tests make this one first and
// hold it until the others are gone.
std::unique_ptr<GpuContext> software_context() {
  auto adapter = find_adapter(DeviceKind::Software);
  EXPECT_TRUE(adapter.ok()) << adapter.message();
  if (!adapter) return nullptr;
  auto ctx = GpuContext::create(adapter.value());
  EXPECT_TRUE(ctx.ok()) << ctx.message();
  if (!ctx) return nullptr;
  return std::move(ctx).value();
}

// A view of the value's own bytes, not a copy: v must be a contiguous range that outlives the
// span. Four floats give 16 bytes.
template <class T>
std::span<const std::byte> bytes_of(const T& v) {
  return std::as_bytes(std::span(v));
}

// kVertex and kFragment drawing positions of two floats a vertex, without
// blending.
const std::array<VertexAttribute, 1> kPositions{{{0, 2, 0}}};
// The block name must be the one both shaders declare, and the stride of 8 is two floats of four
// bytes each. Blending is left at its default; a test that wants it sets desc.blend before
// creating the pipeline.
PipelineDesc red_pipeline() {
  PipelineDesc desc;
  desc.vertex_source = kVertex;
  desc.fragment_source = kFragment;
  desc.uniform_block = "Params";
  desc.vertex_stride = 8;
  desc.attributes = kPositions;
  return desc;
}

TEST(EglDevice, MesaSoftwareDeviceIsListedAsSoftware) {
  auto all = enumerate_adapters();
  ASSERT_TRUE(all.ok()) << all.message();
  // Other adapters may be listed as well, so one software entry is enough.
  bool software = false;
  for (const auto& a : all.value()) {
    EXPECT_NE(a.display, nullptr);
    software = software || a.kind == DeviceKind::Software;
  }
  EXPECT_TRUE(software);
  // Asking twice gives the same initialised displays.
  auto again = enumerate_adapters();
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again.value().size(), all.value().size());
  // Compared place by place, so the order must hold too; the sizes were asserted equal first to
  // keep the index in range.
  for (std::size_t i = 0; i < all.value().size(); ++i) EXPECT_EQ(again.value()[i].display, all.value()[i].display);
}

TEST(EglDevice, SurfacelessPlatformGivesAWorkingDevice) {
  auto adapter = surfaceless_adapter();
  ASSERT_TRUE(adapter.ok()) << adapter.message();
  EXPECT_EQ(adapter.value().way, DeviceWay::Surfaceless);
  // ctx is not named again after the check, but must live to the end of the test because the
  // target is drawn and read in it.
  auto ctx = GpuContext::create(adapter.value());
  ASSERT_TRUE(ctx.ok()) << ctx.message();
  auto target = RenderTarget::create(8, 8);
  ASSERT_TRUE(target.ok()) << target.message();
  target.value().clear(0.0f, 1.0f, 0.0f, 1.0f);
  std::vector<std::uint8_t> out(8 * 8 * 4);
  ASSERT_TRUE(target.value().read_pixels(out).ok());
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[0], 0);
}

TEST(GlObjects, ClearAndUploadReadBackRowZeroFirst) {
  auto ctx = software_context();
  ASSERT_TRUE(ctx);
  EXPECT_GE(ctx->max_texture_size(), 4096u);
  // A width that is no multiple of 64 must still come back tightly packed.
  constexpr std::uint32_t kW = 100, kH = 3;
  auto target = RenderTarget::create(kW, kH);
  ASSERT_TRUE(target.ok()) << target.message();
  // 128 / 255 maps back to exactly 128 in an 8-bit channel, so the comparison below needs no
  // tolerance.
  target.value().clear(1.0f, 128.0f / 255.0f, 0.0f, 1.0f);
  // The filler 7 matches none of the expected channel values, so a byte that was never written
  // shows up.
  std::vector<std::uint8_t> out(kW * kH * 4, 7);
  ASSERT_TRUE(target.value().read_pixels(out).ok());
  for (std::size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(out[i], 255);
    ASSERT_EQ(out[i + 1], 128);
    ASSERT_EQ(out[i + 2], 0);
    ASSERT_EQ(out[i + 3], 255);
  }
  std::vector<std::uint8_t> image(kW * kH * 4);
  // A row is 100 * 4 = 400 bytes. Byte 0 is 0, and byte 400, the first of row 1, is 2801 mod 256 =
  // 241, so swapped rows or padding between them would break the comparison.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 400);
  target.value().upload(image);
  ASSERT_TRUE(target.value().read_pixels(out).ok());
  EXPECT_EQ(out, image);
  // 8 bytes instead of 1200: a buffer of the wrong size must be refused, and the next check wants
  // no GL error left from it.
  std::vector<std::uint8_t> wrong(8);
  EXPECT_FALSE(target.value().read_pixels(wrong).ok());
  EXPECT_TRUE(ctx->take_error("test").ok());
}

TEST(GlObjects, IndexedDrawBlendsIntoTheTarget) {
  auto ctx = software_context();
  ASSERT_TRUE(ctx);
  auto target = RenderTarget::create(4, 4);
  ASSERT_TRUE(target.ok());
  PipelineDesc desc = red_pipeline();
  // Red with alpha 0.5 over opaque blue gives 0.5 * 255 = 127.5 for both colours, which may round
  // either way, hence the tolerance of 1. Alpha is weighted by One instead: 0.5 + 1 * 0.5 = 1, so
  // the target stays opaque at exactly 255.
  desc.blend = BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
                          {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}};
  auto pipeline = Pipeline::create(desc);
  ASSERT_TRUE(pipeline.ok()) << pipeline.message();

  // Pixels 0..4 map onto clip -1..1; the quad covers GL rows 0 and 1.
  const std::array<float, 4> params{0.5f, 0.5f, -1.0f, -1.0f};
  const std::array<float, 8> quad{0, 0, 4, 0, 4, 2, 0, 2};
  // Two triangles that share the diagonal from vertex 0 to 2. A pixel on it must be drawn by one
  // of them only; blended twice, its red would be about 191.
  const std::array<std::uint32_t, 6> idx{0, 1, 2, 0, 2, 3};
  GpuBuffer uniforms(BufferUsage::Uniform), vertices(BufferUsage::Vertex), indices(BufferUsage::Index);
  uniforms.write(bytes_of(params));
  vertices.write(bytes_of(quad));
  indices.write(bytes_of(idx));
  target.value().clear(0.0f, 0.0f, 1.0f, 1.0f);
  pipeline.value().draw_indexed(target.value(), uniforms, vertices, indices, 6);
  std::vector<std::uint8_t> out(4 * 4 * 4);
  ASSERT_TRUE(target.value().read_pixels(out).ok());
  ASSERT_TRUE(ctx->take_error("draw").ok());
  for (std::size_t row = 0; row < 4; ++row) {
    // 16 bytes are one row of four pixels, so this looks at the first pixel of each row.
    const std::uint8_t* px = &out[row * 16];
    if (row < 2) {
      EXPECT_NEAR(px[0], 128, 1) << row;
      EXPECT_EQ(px[1], 0);
      EXPECT_NEAR(px[2], 127, 1);
      EXPECT_EQ(px[3], 255);
    } else {
      EXPECT_EQ(px[0], 0) << row;
      EXPECT_EQ(px[2], 255);
    }
  }
}

TEST(GpuContext, TwoThreadsEachWithTheirOwnContext) {
  std::array<std::vector<std::uint8_t>, 2> results;
  std::array<std::string, 2> errors;
  // Each thread writes only to its own entry n of results and errors, so no lock is needed.
  // Failures are kept as text and asserted after the joins; the void(...) form stores the message
  // and leaves the lambda in one statement.
  auto work = [&](int n) {
    auto adapter = find_adapter(DeviceKind::Software);
    if (!adapter) return void(errors[n] = adapter.message());
    auto ctx = GpuContext::create(adapter.value());
    if (!ctx) return void(errors[n] = ctx.message());
    auto target = RenderTarget::create(16, 16);
    if (!target) return void(errors[n] = target.message());
    results[n].resize(16 * 16 * 4);
    for (int frame = 0; frame < 20; ++frame) {
      // Thread 0 clears to red and thread 1 to blue, so a clear that landed in the other thread's
      // target would show as the wrong colour. The repeated frames give the two a chance to
      // overlap.
      target.value().clear(n == 0 ? 1.0f : 0.0f, 0.0f, n == 1 ? 1.0f : 0.0f, 1.0f);
      if (auto st = target.value().read_pixels(results[n]); !st) return void(errors[n] = st.message());
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  ASSERT_EQ(errors[0], "");
  ASSERT_EQ(errors[1], "");
  EXPECT_EQ(results[0][0], 255);
  EXPECT_EQ(results[0][2], 0);
  EXPECT_EQ(results[1][0], 0);
  EXPECT_EQ(results[1][2], 255);
}

TEST(GlObjects, StencilBitsClipDrawsAndClearInTheirRectangleOnly) {
  auto ctx = software_context();
  ASSERT_TRUE(ctx);
  auto target = RenderTarget::create(4, 4);
  ASSERT_TRUE(target.ok());
  auto pipeline = Pipeline::create(red_pipeline());  // no blend: the colour replaces the target's
  ASSERT_TRUE(pipeline.ok()) << pipeline.message();
  const std::array<float, 4> params{0.5f, 0.5f, -1.0f, -1.0f};
  // Rows 0 and 1, then the whole target.
  const std::array<float, 16> quads{0, 0, 4, 0, 4, 2, 0, 2, 0, 0, 4, 0, 4, 4, 0, 4};
  const std::array<std::uint32_t, 6> idx{0, 1, 2, 0, 2, 3};
  GpuBuffer uniforms(BufferUsage::Uniform), vertices(BufferUsage::Vertex), indices(BufferUsage::Index);
  uniforms.write(bytes_of(params));
  vertices.write(bytes_of(quads));
  indices.write(bytes_of(idx));
  target.value().clear(0.0f, 0.0f, 1.0f, 1.0f);

  // Bit 1 where the first quad covers, no colour; then bit 1 cleared again
  // in columns 0 and 1; then the whole target drawn where bit 1 is set.
  pipeline.value().bind(target.value(), uniforms, vertices, indices);
  // Colour writes and stencil are set through static functions, not stored in this pipeline, and
  // stay for the draws that follow. They must be switched back before the draw that is meant to be
  // seen.
  Pipeline::set_color_writes(false);
  Pipeline::set_stencil({true, StencilTest::Always, 0b10, 0, 0b10});
  Pipeline::draw_range(0, 6, 0);
  // The rectangle starts at column 0, row 0 and is 2 wide and 4 high. Of the 8 pixels marked in
  // rows 0 and 1, the 4 in columns 2 and 3 keep bit 1.
  target.value().clear_stencil_bits(0b10, 0, 0, 2, 4);
  Pipeline::set_color_writes(true);
  Pipeline::set_stencil({true, StencilTest::Equal, 0b10, 0b10, 0});
  // The last argument is added to each index, so 0, 1, 2, 0, 2, 3 reads vertices 4, 5, 6, 4, 6, 7:
  // the same index buffer draws the second quad.
  Pipeline::draw_range(0, 6, 4);
  Pipeline::set_stencil({});
  std::vector<std::uint8_t> out(4 * 4 * 4);
  ASSERT_TRUE(target.value().read_pixels(out).ok());
  ASSERT_TRUE(ctx->take_error("stencil draws").ok());
  for (std::size_t row = 0; row < 4; ++row) {
    for (std::size_t col = 0; col < 4; ++col) {
      const std::uint8_t* px = &out[(row * 4 + col) * 4];
      const bool red = row < 2 && col >= 2;
      EXPECT_EQ(px[0], red ? 255 : 0) << row << "," << col;
      EXPECT_EQ(px[2], red ? 0 : 255) << row << "," << col;
    }
  }
  // A clear of the stencil leaves every bit 0 again: nothing passes.
  target.value().clear(0.0f, 0.0f, 1.0f, 1.0f);
  pipeline.value().bind(target.value(), uniforms, vertices, indices);
  Pipeline::set_stencil({true, StencilTest::Equal, 0b10, 0b10, 0});
  // The draw that gave red before now has to leave every pixel blue, since no pixel has bit 1 any
  // more.
  Pipeline::draw_range(0, 6, 4);
  Pipeline::set_stencil({});
  ASSERT_TRUE(target.value().read_pixels(out).ok());
  for (std::size_t i = 0; i < out.size(); i += 4) EXPECT_EQ(out[i + 2], 255) << i / 4;
}

TEST(GlObjects, TexturesOutsideTheDeviceLimitAreRefused) {
  auto ctx = software_context();
  ASSERT_TRUE(ctx);
  EXPECT_TRUE(Texture2D::create(16, 4).ok());
  // A zero on either side, then one more than the limit on a single side: 1 pixel high is still
  // refused, so the limit holds for each side and not for the area.
  for (auto [w, h] : {std::pair{0u, 4u}, {4u, 0u}, {ctx->max_texture_size() + 1, 1u}}) {
    auto t = Texture2D::create(w, h);
    ASSERT_FALSE(t.ok()) << w << "x" << h;
    EXPECT_NE(t.message().find("texture size"), std::string::npos);
  }
  EXPECT_TRUE(ctx->take_error("textures").ok());
}

}  // namespace
}  // namespace vorlux::platform::gpu
