// The software renderer: rasterises draw items on the CPU without
// anti-aliasing (see engine/cpu/raster.h for the rules). It holds only its
// size; every render() builds a fresh frame and gives it away, render_into()
// draws into the caller's frame and keeps its buffer when it is large enough.
// Use from one thread at a time.
#pragma once

#include "engine/render/frame_renderer.h"

namespace vorlux::render {

class SwfCpuRenderer final : public FrameRenderer {
 public:
  SwfCpuRenderer(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

  void clear(PackedColor) override {}
  void draw_meshes(std::span<const DrawItem>) override {}
  // Fails only when the frame buffer cannot be allocated.
  Result<RgbaFrame> render(PackedColor background, std::span<const DrawItem> items) override;
  // Allocates nothing when the frame's buffer holds a frame of size().
  Status render_into(PackedColor background, std::span<const DrawItem> items, RgbaFrame& frame) override;
  RgbaFrame scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                         std::uint32_t src_height, PackedColor background) const override;
  FrameSize size() const override { return {width_, height_}; }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace vorlux::render
