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
  depth_ = 0;
  bool out_of_memory = false;
  for (const DrawItem& item : items) {
    switch (item.op) {
      case DrawOp::kMaskBegin:
        out_of_memory = out_of_memory || !push_layer();
        continue;
      case DrawOp::kMaskEnd:
        end_mask();
        continue;
      case DrawOp::kMaskPop:
        pop_mask();
        continue;
      case DrawOp::kDraw:
        break;
    }
    if (item.mesh.indices.empty()) continue;
    std::uint8_t* layer = nullptr;
    const std::uint8_t* clip = nullptr;
    targets(layer, clip);
    if (layer != nullptr) {
      cover_item(std::span(layer, std::size_t(width_) * height_), width_, height_, item, clip);
    } else {
      draw_item(image, item, clip);
    }
  }
  depth_ = 0;
  if (out_of_memory) return AppError::render(fmt::format("cannot allocate a {}x{} mask", width_, height_));
  return {};
}

bool SwfCpuRenderer::push_layer() {
  try {
    if (depth_ == layers_.size()) layers_.emplace_back();
    MaskLayer& layer = layers_[depth_];
    layer.cover.assign(std::size_t(width_) * height_, 0);
    layer.building = true;
    ++depth_;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void SwfCpuRenderer::end_mask() {
  // The innermost mask being built; masks opened inside it and left active
  // end with it.
  std::size_t at = depth_;
  while (at > 0 && !layers_[at - 1].building) --at;
  if (at == 0) return;
  depth_ = at;
  MaskLayer& mask = layers_[at - 1];
  mask.building = false;
  // Intersected with the active mask around it.
  if (at >= 2 && !layers_[at - 2].building) {
    const std::uint8_t* outer = layers_[at - 2].cover.data();
    std::uint8_t* cover = mask.cover.data();
    for (std::size_t i = 0, n = mask.cover.size(); i < n; ++i) cover[i] &= outer[i];
  }
}

void SwfCpuRenderer::pop_mask() {
  if (depth_ > 0 && !layers_[depth_ - 1].building) --depth_;
}

void SwfCpuRenderer::targets(std::uint8_t*& layer, const std::uint8_t*& clip) {
  layer = nullptr;
  clip = nullptr;
  // Active masks above the innermost mask being built clip what goes into
  // it; with none being built, the innermost active mask clips the frame.
  for (std::size_t i = depth_; i > 0; --i) {
    MaskLayer& l = layers_[i - 1];
    if (l.building) {
      layer = l.cover.data();
      return;
    }
    if (clip == nullptr) clip = l.cover.data();
  }
}

RgbaFrame SwfCpuRenderer::scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                                       std::uint32_t src_height, PackedColor background) const {
  return render::scale_bitmap(width_, height_, rgba, src_width, src_height, background);
}

}  // namespace vorlux::render
