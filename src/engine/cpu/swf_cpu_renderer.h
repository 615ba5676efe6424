// The software renderer: rasterises draw items on the CPU without
// anti-aliasing (see engine/cpu/raster.h for the rules). Every render()
// builds a fresh frame and gives it away, render_into() draws into the
// caller's frame and keeps its buffer when it is large enough.
//
// Masks (DrawOp) are coverage layers of one byte a pixel: the items of a
// mask mark the pixels they cover, and while a mask is active items write
// only where it is marked. The renderer keeps its layers from frame to frame,
// so a frame allocates only when it nests masks deeper than any frame before;
// each layer remembers the box its marks lie in, so clearing, intersecting and
// drawing through it cost the mask's size, not the frame's.
//
// Items in a blend mode are drawn into layers (engine/cpu/blend_layers.h),
// likewise kept from frame to frame, and composited by their mode. A layer
// holds only the box of the frame its items can reach, found by a walk over
// the draw list before drawing; the layer's pixels keep the frame's
// coordinates, so what is drawn into it does not depend on its box.
// No picture passes from one frame to the next. Use from one thread at a
// time.
#pragma once

#include <vector>

#include "engine/cpu/blend_layers.h"
#include "engine/render/frame_renderer.h"

namespace vorlux::render {

class SwfCpuRenderer final : public FrameRenderer {
 public:
  SwfCpuRenderer(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

  void clear(PackedColor) override {}
  void draw_meshes(std::span<const DrawItem>) override {}
  // Fails only when the frame buffer cannot be allocated.
  Result<RgbaFrame> render(PackedColor background, std::span<const DrawItem> items) override;
  // Allocates nothing when the frame's buffer holds a frame of size() and the
  // masks and layers nest no deeper, and the layers are no larger and no
  // more in number, than in an earlier frame.
  Status render_into(PackedColor background, std::span<const DrawItem> items, RgbaFrame& frame) override;
  RgbaFrame scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                         std::uint32_t src_height, PackedColor background) const override;
  FrameSize size() const override { return {width_, height_}; }
  // The bytes held for blend layers, for tests.
  std::size_t blend_layer_bytes() const { return blends_.bytes(); }

  using Box = PixelBox;

 private:
  struct MaskLayer {
    std::vector<std::uint8_t> cover;  // width * height bytes, 0 or 255
    Box marked;                       // every byte outside it is 0
    bool building = false;            // between its kMaskBegin and kMaskEnd
  };
  // The layer for the next mask, cleared; false when it cannot be had.
  bool push_layer();
  void end_mask();
  void pop_mask();
  // Where the next item goes (a layer being built, or null for the frame or
  // the innermost blend layer) and the layer that clips it (null for none).
  void targets(MaskLayer*& layer, const MaskLayer*& clip);
  // The innermost active mask that clips what goes into the innermost blend
  // layer (or the frame), null for none.
  const MaskLayer* active_clip() const;
  bool building_mask() const;
  // Composites the innermost blend layer onto what lies below it.
  void end_layer(std::span<std::uint8_t> frame);
  // The box each layer of the list can reach, in the order of their begin
  // markers, into layer_bounds_; false when it cannot be had.
  bool measure_layers(std::span<const DrawItem> items);
  void close_measured_layer();
  // The pixels the item's triangles can cover (a box around its vertices).
  Box reach(const Mesh& mesh) const;
  template <class F>
  void for_rows(const Box& box, F&& f, std::uint8_t* base) const;

  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<MaskLayer> layers_;  // [0, depth_) in use, innermost last
  std::size_t depth_ = 0;
  BlendLayers blends_;
  std::vector<Box> layer_bounds_;
  std::vector<std::size_t> open_layers_;  // while measuring: indices into layer_bounds_
};

}  // namespace vorlux::render
