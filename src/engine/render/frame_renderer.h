// The renderer interface. An engine owns one renderer for its whole life and
// calls it from its own thread only; a renderer's size never changes.
//
// The engine calls only size(), scale_bitmap() and render(); clear() and
// draw_meshes() exist for renderers that keep a render target between calls.
#pragma once

#include <cstdint>
#include <span>

#include "core/result.h"
#include "engine/render/frame.h"

namespace vorlux::render {

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;

  // Fills the render target with the colour (renderers without one ignore it).
  virtual void clear(PackedColor background) = 0;
  // Draws every item over the render target (renderers without one ignore it).
  virtual void draw_meshes(std::span<const DrawItem> items) = 0;
  // A new frame of size(): the background, then every item in order. Fails
  // with a Render error only when the renderer could not produce the picture
  // (for example a failed read-back); it never returns a blank frame instead.
  virtual Result<RgbaFrame> render(PackedColor background, std::span<const DrawItem> items) = 0;
  // The same picture as render(), written into `frame` (any earlier content
  // is replaced; a renderer may keep the frame's buffer to avoid allocating).
  // On an error the frame's content is unspecified. This default renders a
  // new frame and moves it in.
  virtual Status render_into(PackedColor background, std::span<const DrawItem> items, RgbaFrame& frame) {
    Result<RgbaFrame> drawn = render(background, items);
    if (!drawn) return std::move(drawn).take_error();
    frame = std::move(drawn).value();
    return {};
  }
  // The image stretched nearest-neighbour onto a frame of size() (see
  // render::scale_bitmap).
  virtual RgbaFrame scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                                 std::uint32_t src_height, PackedColor background) const = 0;
  virtual FrameSize size() const = 0;
};

// The stretch behind FrameRenderer::scale_bitmap, shared by every renderer.
// The frame starts as the background; with a zero source side, a zero height
// or no bytes that is the result. Otherwise pixel (x, y) copies texel
// (x * src_width / width, y * src_height / height) (integer division),
// blended over the background as an item's texel is (an opaque texel is
// copied, a transparent one leaves the background); a texel not wholly inside
// rgba leaves the background.
RgbaFrame scale_bitmap(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                       std::uint32_t src_width, std::uint32_t src_height, PackedColor background);

}  // namespace vorlux::render
