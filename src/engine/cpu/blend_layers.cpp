/*
 * Composites off-screen layers onto the pixels below them in a chosen blend mode, and manages the
 * stack of buffers those layers are drawn in. A caller sets the frame size with resize, opens a
 * layer, draws into the view of the innermost one while keeping its used box current, then takes
 * it off with close and hands it to finish. finish goes through composite_layer, which checks the
 * box against both buffers and picks one loop for the mode, clip and alpha terms before any pixel
 * is touched. Slots at or above depth_ keep their buffers for reuse, which relies on finish
 * leaving them zeroed.
 */
#include "engine/cpu/blend_layers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/cpu/raster.h"

namespace vorlux::render {
namespace {

using swf::BlendMode;

// The mode's function of one colour channel below (b) and of the layer (s).
template <BlendMode M>
[[gnu::always_inline]] inline std::uint32_t blend_channel(std::uint32_t b, std::uint32_t s) {
  // Products are divided by 255 with truncation, so 255 is exactly neutral here: b 200 with s 255
  // stays 200, while s 128 gives 25600 / 255 = 100.
  if constexpr (M == BlendMode::Multiply) {
    return b * s / 255;
  } else if constexpr (M == BlendMode::Screen) {
    return 255 - (255 - b) * (255 - s) / 255;
  } else if constexpr (M == BlendMode::Lighten) {
    return std::max(b, s);
  } else if constexpr (M == BlendMode::Darken) {
    return std::min(b, s);
  } else if constexpr (M == BlendMode::Difference) {
    return b > s ? b - s : s - b;
  } else if constexpr (M == BlendMode::Add) {
    return std::min<std::uint32_t>(255, b + s);
  } else if constexpr (M == BlendMode::Subtract) {
    return b > s ? b - s : 0;
  } else if constexpr (M == BlendMode::Invert) {
    return 255 - b;
  } else if constexpr (M == BlendMode::Overlay || M == BlendMode::HardLight) {
    // Both halves, then a select: the side taken follows the picture, which
    // a branch would mispredict.
    const std::uint32_t pick = M == BlendMode::Overlay ? b : s;
    // The half that is discarded may be out of range: with b and s both 0, high wraps around in
    // unsigned arithmetic. The half that is picked fits a byte: at pick 127 low is at most 254,
    // and at pick 128 high is at least 1.
    const std::uint32_t low = 2 * b * s / 255;
    const std::uint32_t high = 255 - 2 * (255 - b) * (255 - s) / 255;
    return pick <= 127 ? low : high;
  } else {
    // Reached for Normal; Alpha and Erase are handled in composite_pixel and never ask for a
    // channel function.
    return s;
  }
}

// The layer pixel's alpha under the alpha terms (a transparent pixel stays
// transparent), as a draw item's colour transform does it.
std::uint32_t layer_alpha(std::uint32_t a, const swf::ColorTransform& t) {
  // a_mult is in 1/256 and a_add in alpha steps: alpha 200 with a_mult 128 and a_add 10 gives 100
  // + 10 = 110. Signed arithmetic lets negative terms reach the clamp instead of wrapping.
  const std::int32_t v = ((std::int32_t(a) * t.a_mult) >> 8) + t.a_add;
  return std::uint32_t(std::clamp(v, 0, 255));
}

// One pixel of the layer (s, its alpha sa after the alpha terms, 1..255)
// onto the pixel below (b).
template <BlendMode M>
[[gnu::always_inline]] inline void composite_pixel(const std::uint8_t* s, std::uint32_t sa, std::uint8_t* b) {
  if constexpr (M == BlendMode::Alpha) {
    // Alpha and Erase change only the alpha below; the layer's colours are not used.
    b[3] = std::uint8_t(b[3] * sa / 255);
  } else if constexpr (M == BlendMode::Erase) {
    b[3] = std::uint8_t(b[3] * (255 - sa) / 255);
  } else {
    const std::uint32_t ba = b[3];
    // The mode's result counts only as far as the pixel below is opaque, the rest being the
    // layer's own colour. With ba 51, s 200 and f 100 this is (204 * 200 + 51 * 100) / 255 = 180;
    // with ba 0 it is plain s.
    const auto mixed = [&](int c) {
      const std::uint32_t f = blend_channel<M>(b[c], s[c]);
      return ba == 255 ? f : ((255 - ba) * s[c] + ba * f) / 255;
    };
    const std::uint32_t r = mixed(0), g = mixed(1), bl = mixed(2);
    if (sa == 255) {
      b[0] = std::uint8_t(r), b[1] = std::uint8_t(g), b[2] = std::uint8_t(bl), b[3] = 255;
    } else {
      blend_pixel(b, r, g, bl, sa);
    }
  }
}

// A buffer's pixels as composite_rows walks them: pixel (x, y) of the
// frame at rgba + ((y - top) * stride + x - left) * 4.
struct Rows {
  std::uint8_t* rgba;
  std::uint32_t left;
  std::uint32_t top;
  std::size_t stride;

  // Needs x >= left and y >= top, since the subtractions are unsigned; rows_of establishes this.
  // With left 10, top 20 and stride 30, pixel (12, 21) lies at byte (1 * 30 + 2) * 4 = 128.
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return rgba + ((std::size_t(y) - top) * stride + (x - left)) * 4;
  }
};

template <BlendMode M, bool Clipped, bool PlainAlpha>
void composite_rows(const Rows& layer, const Rows& below, std::uint32_t width, const PixelBox& box,
                    const swf::ColorTransform& alpha, const std::uint8_t* clip) {
  for (std::uint32_t y = box.y0; y < box.y1; ++y) {
    const std::uint8_t* s = layer.at(box.x0, y);
    std::uint8_t* b = below.at(box.x0, y);
    // The clip is indexed by frame position, with rows of the frame's width, whatever box the
    // layer's buffer holds.
    const std::uint8_t* in = Clipped ? clip + std::size_t(y) * width + box.x0 : nullptr;
    for (std::uint32_t x = box.x0; x < box.x1; ++x, s += 4, b += 4) {
      if constexpr (Clipped) {
        // The pointer advances inside the test so that it stays in step with x on skipped pixels
        // too.
        if (*in++ == 0) continue;
      }
      if (s[3] == 0) continue;
      const std::uint32_t sa = PlainAlpha ? s[3] : layer_alpha(s[3], alpha);
      // The alpha terms can bring a visible pixel down to 0, which composite_pixel does not
      // accept.
      if (sa != 0) composite_pixel<M>(s, sa, b);
    }
  }
}

template <BlendMode M>
void composite_mode(const Rows& layer, const Rows& below, std::uint32_t width, const PixelBox& box,
                    const swf::ColorTransform& alpha, const std::uint8_t* clip) {
  // With a_mult 256 and a_add 0, layer_alpha would return its input, so the loop can leave it out.
  const bool plain = alpha.a_mult == 256 && alpha.a_add == 0;
  if (clip != nullptr) {
    if (plain) return composite_rows<M, true, true>(layer, below, width, box, alpha, clip);
    return composite_rows<M, true, false>(layer, below, width, box, alpha, clip);
  }
  if (plain) return composite_rows<M, false, true>(layer, below, width, box, alpha, clip);
  composite_rows<M, false, false>(layer, below, width, box, alpha, clip);
}

// The view's buffer as rows, when it holds every pixel of the box.
bool rows_of(const ImageView& view, const PixelBox& box, Rows& rows) {
  const std::size_t stride = view.stride != 0 ? view.stride : view.width;
  // The left and top tests come first so that the later subtractions cannot wrap. The width test
  // keeps a row of the box from running into the next row of the buffer.
  if (box.x0 < view.left || box.y0 < view.top || box.x1 - view.left > stride) return false;
  // One past the last byte the box needs; the box must not be empty, or y1 - 1 could wrap. For a
  // box ending at column 4, row 3 in a buffer with stride 10 at the origin, it is (2 * 10 + 4) * 4
  // = 96.
  const std::size_t end = ((std::size_t(box.y1) - 1 - view.top) * stride + (box.x1 - view.left)) * 4;
  if (end > view.rgba.size()) return false;
  rows = {view.rgba.data(), view.left, view.top, stride};
  return true;
}

}  // namespace

// Boxes that do not overlap give an inverted result: columns [0, 4) and [6, 9) give x0 6 and x1 4.
// Test empty() before subtracting its edges.
PixelBox meet(const PixelBox& a, const PixelBox& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Empty boxes are left out, because a default one at 0, 0 would stretch the result to the frame's
// corner.
PixelBox join(const PixelBox& a, const PixelBox& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

void composite_layer(const ImageView& layer, const ImageView& below, const PixelBox& box, BlendMode mode,
                     const swf::ColorTransform& alpha, const std::uint8_t* clip) {
  // The empty test has to precede rows_of, which relies on a box with at least one row.
  if (box.empty() || box.x1 > layer.width || box.y1 > layer.height) return;
  // The box lies within both buffers, or nothing is touched.
  Rows from, onto;
  if (!rows_of(layer, box, from) || !rows_of(below, box, onto)) return;
  const std::uint32_t width = layer.width;
  // Turns the run-time mode into a template argument, so the switch runs once for each layer and
  // not for each pixel.
  const auto run = [&]<BlendMode M>() { composite_mode<M>(from, onto, width, box, alpha, clip); };
  switch (mode) {
    case BlendMode::Multiply: return run.operator()<BlendMode::Multiply>();
    case BlendMode::Screen: return run.operator()<BlendMode::Screen>();
    case BlendMode::Lighten: return run.operator()<BlendMode::Lighten>();
    case BlendMode::Darken: return run.operator()<BlendMode::Darken>();
    case BlendMode::Difference: return run.operator()<BlendMode::Difference>();
    case BlendMode::Add: return run.operator()<BlendMode::Add>();
    case BlendMode::Subtract: return run.operator()<BlendMode::Subtract>();
    case BlendMode::Invert: return run.operator()<BlendMode::Invert>();
    case BlendMode::Alpha: return run.operator()<BlendMode::Alpha>();
    case BlendMode::Erase: return run.operator()<BlendMode::Erase>();
    case BlendMode::Overlay: return run.operator()<BlendMode::Overlay>();
    case BlendMode::HardLight: return run.operator()<BlendMode::HardLight>();
    case BlendMode::Normal:
    case BlendMode::Layer: return run.operator()<BlendMode::Normal>();
  }
  // A mode value that no case names is composited as Normal.
  run.operator()<BlendMode::Normal>();
}

void BlendLayers::resize(std::uint32_t width, std::uint32_t height) {
  // An unchanged size keeps the buffers. A change drops every layer, open ones included, so Layer
  // pointers obtained earlier become invalid.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  layers_.clear();
  depth_ = 0;
}

bool BlendLayers::open(const DrawItem& marker, const PixelBox& bounds, std::size_t mask_depth, bool building_mask) {
  try {
    if (depth_ == layers_.size()) layers_.emplace_back();
  } catch (const std::bad_alloc&) {
    return false;
  }
  Layer& layer = layers_[depth_++];
  layer.blend = marker.blend;
  layer.alpha = marker.color_transform;
  layer.mask_base = mask_depth;
  // Stays set until the buffer is ready, so a layer whose buffer cannot be allocated still takes
  // its place on the stack and its matching close removes that one, not an outer layer.
  layer.passthrough = true;
  layer.bounds = {};
  layer.used = {};
  if (building_mask) return true;
  const PixelBox held = meet(bounds, PixelBox{0, 0, width_, height_});
  // empty() is tested before the sides are subtracted, as an inverted box would wrap to a huge
  // size. In a 640 by 480 frame, columns 600 to 700 of rows 0 to 50 are cut to 40 by 50 pixels,
  // 8000 bytes.
  const std::size_t bytes =
      held.empty() ? 0 : std::size_t(held.x1 - held.x0) * std::size_t(held.y1 - held.y0) * 4;
  // The buffer is transparent throughout between uses, whatever the bounds
  // it last held, so it is kept unless it is too small.
  if (layer.rgba.size() < bytes) {
    try {
      layer.rgba.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  layer.bounds = held;
  layer.passthrough = false;
  return true;
}

ImageView BlendLayers::view(Layer& layer) const {
  const PixelBox& b = layer.bounds;
  ImageView v{layer.rgba, width_, height_, b.x0, b.y0, b.x1, b.y1};
  // Frame coordinates stay valid for drawing; these three fields map them into the smaller buffer.
  v.left = b.x0, v.top = b.y0, v.stride = b.x1 - b.x0;
  return v;
}

std::size_t BlendLayers::bytes() const {
  std::size_t n = 0;
  for (const Layer& layer : layers_) n += layer.rgba.capacity();
  return n;
}

BlendLayers::Layer* BlendLayers::innermost() {
  // Passthrough layers are stepped over, so items inside one go to the nearest real layer around
  // it.
  for (std::size_t i = depth_; i > 0; --i) {
    if (!layers_[i - 1].passthrough) return &layers_[i - 1];
  }
  return nullptr;
}

std::size_t BlendLayers::mask_floor() const {
  for (std::size_t i = depth_; i > 0; --i) {
    if (!layers_[i - 1].passthrough) return layers_[i - 1].mask_base;
  }
  return 0;
}

// The returned layer's slot is already free: finish it before the next open, which would reset its
// used box while the old pixels are still in the buffer.
BlendLayers::Layer* BlendLayers::close() {
  if (depth_ == 0) return nullptr;
  Layer& layer = layers_[--depth_];
  return layer.passthrough ? nullptr : &layer;
}

PixelBox BlendLayers::finish(Layer& layer, const ImageView& below, const PixelBox& clip_box,
                             const std::uint8_t* clip) {
  // clip_box counts only with a clip. Pixels drawn outside the used box would be neither
  // composited nor cleared, and would turn up in a later use of the buffer.
  const PixelBox shown = clip != nullptr ? meet(layer.used, clip_box) : layer.used;
  const ImageView from = view(layer);
  composite_layer(from, below, shown, layer.blend, layer.alpha, clip);
  // Clears the whole used box, not just the shown part, since pixels hidden by the clip were drawn
  // too. This must follow the compositing, which reads them.
  if (!layer.used.empty()) {
    const std::size_t stride = from.stride;
    for (std::uint32_t y = layer.used.y0; y < layer.used.y1; ++y) {
      std::memset(layer.rgba.data() + ((y - from.top) * stride + (layer.used.x0 - from.left)) * 4, 0,
                  std::size_t(layer.used.x1 - layer.used.x0) * 4);
    }
  }
  layer.used = {};
  return shown;
}

}  // namespace vorlux::render
