#include "engine/cpu/swf_cpu_renderer.h"

#include <fmt/format.h>

#include <new>

#include "engine/cpu/raster.h"

namespace vorlux::render {

Result<RgbaFrame> SwfCpuRenderer::render(PackedColor background, std::span<const DrawItem> items) {
  RgbaFrame frame;
  VX_TRY_STATUS(render_into(background, items, frame));
  return frame;
}

Status SwfCpuRenderer::render_into(PackedColor background, std::span<const DrawItem> items, RgbaFrame& frame) {
  try {
    fill_background_frame(frame, width_, height_, background);
  } catch (const std::bad_alloc&) {
    return AppError::render(fmt::format("cannot allocate a {}x{} frame", width_, height_));
  }
  const ImageView image{frame.rgba, width_, height_};
  // Masks are not applied yet: what they would hide is drawn, and the items
  // that make up a mask draw nothing.
  std::size_t building = 0;
  for (const DrawItem& item : items) {
    if (item.op == DrawOp::kMaskBegin) {
      ++building;
      continue;
    }
    if (item.op == DrawOp::kMaskEnd) {
      if (building > 0) --building;
      continue;
    }
    if (item.op != DrawOp::kDraw || building > 0) continue;
    if (item.mesh.bitmap) {
      draw_textured_item(image, item);
    } else if (!item.mesh.indices.empty()) {
      draw_solid_item(image, item);
    }
  }
  return {};
}

RgbaFrame SwfCpuRenderer::scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                                       std::uint32_t src_height, PackedColor background) const {
  return render::scale_bitmap(width_, height_, rgba, src_width, src_height, background);
}

}  // namespace vorlux::render
