/*
 * Checks which renderer create_frame_renderer returns and what it logs while choosing. Sizes the
 * GPU refuses must give the software renderer and a single warning; an ordinary size gives the GPU
 * renderer where a hardware adapter is listed, the software one otherwise. Each test opens its
 * LogCapture before the call, because the line is written during it.
 */
#include "engine/gpu/renderer_selection.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "engine/cpu/swf_cpu_renderer.h"
#include "engine/gpu/swf_gpu_renderer.h"
#include "platform/gpu/egl_device.h"

namespace vorlux::render {
namespace {

constexpr const char* kFallbackPrefix =
    "WARN vorlux_lib::engine::swf_render_engine] [RenderEngine] GPU renderer failed (";
constexpr const char* kFallbackSuffix = "), falling back to CPU";

// A failed enumeration counts as no hardware, so the caller then expects the fallback.
bool machine_has_hardware_gpu() {
  auto all = platform::gpu::enumerate_adapters();
  if (!all) return false;
  for (const auto& a : all.value())
    if (a.kind == platform::gpu::DeviceKind::Hardware) return true;
  return false;
}

TEST(RendererSelection, SizesTheGpuCannotTakeFallBackWithTheWarning) {
  // 8193 is one past 8192, a side the GPU size check still accepts.
  for (auto [w, h] : {std::pair{0u, 16u}, {16u, 0u}, {8193u, 64u}}) {
    log::LogCapture capture;
    auto r = create_frame_renderer(w, h);
    ASSERT_TRUE(r);
    EXPECT_NE(dynamic_cast<SwfCpuRenderer*>(r.get()), nullptr);
    EXPECT_EQ(r->size(), (FrameSize{w, h}));
    ASSERT_EQ(capture.lines().size(), 1u);
    const std::string line = capture.lines()[0];
    // rfind from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(line.rfind(kFallbackPrefix, 0), 0u) << line;
    EXPECT_NE(line.find(kFallbackSuffix), std::string::npos) << line;
  }
}

TEST(RendererSelection, MesaSoftwareDeviceIsNoSuitableAdapter) {
  log::LogCapture capture;
  auto r = create_frame_renderer(64, 48);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), (FrameSize{64, 48}));
  auto f = r->render(0xFF0000FF, {});
  ASSERT_TRUE(f.ok());
  // With no items both renderers must give the plain background, so this holds whichever was
  // chosen.
  EXPECT_EQ(f.value().rgba, make_background_frame(64, 48, 0xFF0000FF).rgba);
  if (machine_has_hardware_gpu()) {
    EXPECT_NE(dynamic_cast<SwfGpuRenderer*>(r.get()), nullptr);
    EXPECT_TRUE(
        capture.contains("INFO vorlux_lib::engine::swf_render_engine] [RenderEngine] Using GPU renderer 64x48"));
  } else {
    EXPECT_NE(dynamic_cast<SwfCpuRenderer*>(r.get()), nullptr);
    const std::string want = std::string(kFallbackPrefix) + "No suitable GPU adapter found" + kFallbackSuffix + "\n";
    EXPECT_TRUE(capture.contains(want))
        << (capture.lines().empty() ? std::string("no line") : capture.lines()[0]);
  }
}

}  // namespace
}  // namespace vorlux::render
