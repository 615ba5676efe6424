// Helpers of the render-engine tests: an engine loaded with a generated
// movie, and pixel access to the frames it renders.
#pragma once

// Fixtures are written with designated initializers that name only the
// fields a case sets; the others keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <cstdint>
#include <vector>

#include "engine/render_engine/swf_render_engine.h"
#include "movie_fixtures.h"

namespace vorlux::test {

using engine::RenderEngine;
using Pixel = std::array<std::uint8_t, 4>;

inline constexpr Pixel kWhitePx{255, 255, 255, 255};
inline constexpr Pixel kRedPx{255, 0, 0, 255};
inline constexpr Pixel kGreenPx{0, 255, 0, 255};
inline constexpr Pixel kBluePx{0, 0, 255, 255};

inline Pixel pixel(const render::RgbaFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * f.width + x) * 4;
  return {f.rgba[i], f.rgba[i + 1], f.rgba[i + 2], f.rgba[i + 3]};
}

// An engine of the given size (the stage's when 0) with the movie loaded.
inline RenderEngine load_engine(const ByteVec& swf, std::uint32_t width, std::uint32_t height) {
  auto engine = RenderEngine::create(width, height);
  EXPECT_TRUE(engine.ok());
  Status loaded = engine->load_swf(swf);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().display());
  return std::move(engine).value();
}

// prepare_frame then render_frame for n; fails the test on an error.
inline render::RgbaFrame frame_at(RenderEngine& engine, std::uint32_t n) {
  Status prepared = engine.prepare_frame(n);
  EXPECT_TRUE(prepared.ok());
  auto frame = engine.render_frame(n);
  EXPECT_TRUE(frame.ok()) << (frame.ok() ? "" : frame.error().display());
  return frame.ok() ? std::move(frame).value() : render::RgbaFrame{};
}

// A frame of width x height: `fill` inside [x0, x1) x [y0, y1), `bg` elsewhere; the
// pixels a rectangle with those corners covers.
inline std::vector<std::uint8_t> block_image(std::uint32_t width, std::uint32_t height, Pixel bg, Pixel fill,
                                             std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Pixel& p = (x >= x0 && x < x1 && y >= y0 && y < y1) ? fill : bg;
      std::copy(p.begin(), p.end(), out.begin() + (std::size_t(y) * width + x) * 4);
    }
  }
  return out;
}

// A movie of width x height pixels on a white background.
inline SwfBuilder small_movie(std::int32_t width_px, std::int32_t height_px, std::uint16_t frames = 1) {
  SwfBuilder m;
  m.stage({0, width_px * 20, 0, height_px * 20}).frames(frames).set_background(0xFFFFFF);
  return m;
}

// A renderer that keeps the draw list of the last frame, written as one
// word per item: "begin", "end", "pop", "layer<mode>" (the blend mode's
// value), "composite", or the red byte of an item's colour.
class RecordingRenderer final : public render::FrameRenderer {
 public:
  explicit RecordingRenderer(std::string& log) : log_(log) {}
  void clear(render::PackedColor) override {}
  void draw_meshes(std::span<const render::DrawItem>) override {}
  Result<render::RgbaFrame> render(render::PackedColor background, std::span<const render::DrawItem> items) override {
    log_.clear();
    for (const render::DrawItem& d : items) {
      if (!log_.empty()) log_ += ' ';
      switch (d.op) {
        case render::DrawOp::kMaskBegin: log_ += "begin"; break;
        case render::DrawOp::kMaskEnd: log_ += "end"; break;
        case render::DrawOp::kMaskPop: log_ += "pop"; break;
        case render::DrawOp::kLayerBegin: log_ += "layer" + std::to_string(int(d.blend)); break;
        case render::DrawOp::kLayerEnd: log_ += "composite"; break;
        case render::DrawOp::kDraw: log_ += std::to_string(int(d.color.r * 255.0f + 0.5f)); break;
      }
    }
    return render::make_background_frame(4, 4, background);
  }
  render::RgbaFrame scale_bitmap(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t,
                                 render::PackedColor background) const override {
    return render::make_background_frame(4, 4, background);
  }
  render::FrameSize size() const override { return {4, 4}; }

 private:
  std::string& log_;
};

}  // namespace vorlux::test
