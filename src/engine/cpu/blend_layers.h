// The software renderer's layers for items drawn in a blend mode (see DrawOp
// and the compositing rules in engine/render/frame.h): a stack of RGBA8
// buffers, each holding the box of the frame its item's drawing can reach
// and transparent wherever nothing has been drawn into it, and the
// compositing of a layer onto what lies below it.
//
// A layer remembers the box its drawing lies in; compositing reads, and
// clearing afterwards writes, only that box, so a layer costs the size of
// its content, not the frame's. The buffers are kept from frame to frame and
// only ever grow: once a frame has nested layers as deeply, and as large, as
// the current one, nothing is allocated. Integer arithmetic throughout. Use
// from one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/cpu/raster.h"
#include "engine/render/frame.h"

namespace vorlux::render {

// A box of pixels, columns [x0, x1) of rows [y0, y1); empty when either
// range is.
struct PixelBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

PixelBox meet(const PixelBox& a, const PixelBox& b);
PixelBox join(const PixelBox& a, const PixelBox& b);

// Composites the layer's pixels within the box onto `below` by the mode, each
// layer pixel's alpha under the alpha terms of `alpha`; where a clip is given
// (a byte for each pixel of the frame, the layer's width a row), only pixels
// whose byte is not 0 change. Both views are of one frame (their width and
// height), each buffer holding the box of it its layout says (see
// ImageView; their windows are not read); nothing is touched unless the box
// lies within both.
void composite_layer(const ImageView& layer, const ImageView& below, const PixelBox& box, swf::BlendMode mode,
                     const swf::ColorTransform& alpha, const std::uint8_t* clip);

class BlendLayers {
 public:
  struct Layer {
    std::vector<std::uint8_t> rgba;  // at least the bounds' pixels, transparent outside `used`
    PixelBox bounds;                 // the frame's pixels the buffer holds, rows of its width
    PixelBox used;                   // within the bounds; every pixel outside it is transparent
    swf::BlendMode blend = swf::BlendMode::Normal;
    swf::ColorTransform alpha;
    std::size_t mask_base = 0;  // the mask stack's depth when the layer opened
    bool passthrough = false;   // opened while a mask was being built: no layer at all
  };

  void resize(std::uint32_t width, std::uint32_t height);
  // Opens a layer for the begin marker holding the bounds (within the
  // frame), transparent throughout; false when its buffer cannot be had (the
  // layer is then open as a passthrough one).
  bool open(const DrawItem& marker, const PixelBox& bounds, std::size_t mask_depth, bool building_mask);
  // The innermost layer that items are drawn into, or null for the frame.
  Layer* innermost();
  // The layer's buffer as an image of the frame, its window the layer's
  // bounds.
  ImageView view(Layer& layer) const;
  // The mask depth below which masks do not clip what goes into the
  // innermost layer (0 without one).
  std::size_t mask_floor() const;
  bool any_open() const { return depth_ > 0; }
  // Takes the innermost layer off the stack, for the caller to composite
  // with finish(); null when none is open or it is a passthrough one (which
  // is then gone).
  Layer* close();
  // Composites the closed layer onto `below` (another layer's buffer or the
  // frame) through the clip (marked within clip_box), and leaves it
  // transparent for its next use. Returns the box of `below` it may have
  // changed.
  PixelBox finish(Layer& layer, const ImageView& below, const PixelBox& clip_box, const std::uint8_t* clip);
  void reset() { depth_ = 0; }
  // The bytes the layers' buffers hold, open or not.
  std::size_t bytes() const;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<Layer> layers_;  // [0, depth_) open, innermost last
  std::size_t depth_ = 0;
};

}  // namespace vorlux::render
