// Helpers of the GPU renderer tests: a renderer on Mesa's software device
// (llvmpipe), built directly rather than through renderer selection, which
// never takes that device, and the comparison of its frames with the
// software renderer's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/gpu/swf_gpu_renderer.h"
#include "platform/gpu/egl_device.h"

namespace vorlux::render::test_gpu {

inline std::unique_ptr<SwfGpuRenderer> software_gpu(std::uint32_t w, std::uint32_t h) {
  auto adapter = platform::gpu::find_adapter(platform::gpu::DeviceKind::Software);
  EXPECT_TRUE(adapter.ok()) << adapter.message();
  if (!adapter) return nullptr;
  auto r = SwfGpuRenderer::create(adapter.value(), w, h);
  EXPECT_TRUE(r.ok()) << r.error().display();
  if (!r) return nullptr;
  return std::move(r).value();
}

inline RgbaFrame render_ok(FrameRenderer& r, PackedColor bg, const std::vector<DrawItem>& items) {
  auto f = r.render(bg, items);
  EXPECT_TRUE(f.ok()) << f.error().display();
  if (!f) return {};
  return std::move(f).value();
}

// How far two frames are apart, pixel by pixel.
struct FrameDiff {
  std::size_t pixels = 0;
  std::size_t off = 0;        // differing in place by more than the tolerance
  std::size_t unmatched = 0;  // ... and from every pixel around it too
  int worst = 0;              // the largest channel difference in place
};

// Channel differences up to `tolerance` count as equal. A pixel that
// differs in place but equals one of the eight around it in the other frame
// is an edge the two coverage rules draw a pixel apart.
inline FrameDiff compare_frames(const RgbaFrame& got, const RgbaFrame& want, int tolerance) {
  FrameDiff d;
  if (got.width != want.width || got.height != want.height || got.rgba.size() != want.rgba.size()) {
    d.pixels = d.off = d.unmatched = 1;
    return d;
  }
  const int w = int(want.width), h = int(want.height);
  const auto dist = [&](int x, int y, int x2, int y2) {
    const std::uint8_t* a = &got.rgba[(std::size_t(y) * w + x) * 4];
    const std::uint8_t* b = &want.rgba[(std::size_t(y2) * w + x2) * 4];
    int m = 0;
    for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(int(a[c]) - int(b[c])));
    return m;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      ++d.pixels;
      const int here = dist(x, y, x, y);
      d.worst = std::max(d.worst, here);
      if (here <= tolerance) continue;
      ++d.off;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int x2 = x + dx, y2 = y + dy;
          near = x2 >= 0 && y2 >= 0 && x2 < w && y2 < h && dist(x, y, x2, y2) <= tolerance;
        }
      d.unmatched += !near;
    }
  }
  return d;
}

// The agreement the GPU keeps with the software renderer. Both apply the
// same coverage rule and paint arithmetic, so every channel is within 2 (the
// GPU's blend rounds where the software one truncates) but for a few pixels
// where GL's sub-pixel snapping moves an edge across a pixel centre, or
// 32-bit and 64-bit arithmetic round a texel boundary the other way: at most
// 1% of the pixels off in place, and at most 0.1% (and always at most 2
// pixels) matching nothing around them.
inline constexpr int kChannelTolerance = 2;

inline void expect_close(const RgbaFrame& got, const RgbaFrame& want, const std::string& what,
                         double max_off = 0.01, double max_unmatched = 0.001) {
  const FrameDiff d = compare_frames(got, want, kChannelTolerance);
  ASSERT_GT(d.pixels, 0u) << what;
  EXPECT_LE(double(d.off), max_off * double(d.pixels)) << what << ": " << d.off << " of " << d.pixels;
  EXPECT_LE(double(d.unmatched), std::max(2.0, max_unmatched * double(d.pixels)))
      << what << ": " << d.unmatched << " of " << d.pixels << " unmatched, worst " << d.worst;
}

}  // namespace vorlux::render::test_gpu
