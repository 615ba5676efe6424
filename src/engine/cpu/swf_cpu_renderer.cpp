#include "engine/cpu/swf_cpu_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/cpu/raster.h"

namespace vorlux::render {
namespace {

using Box = SwfCpuRenderer::Box;

}  // namespace

// Calls f(row start, length) for each row of the box within a layer of
// width_ bytes a row starting at `base`.
template <class F>
void SwfCpuRenderer::for_rows(const Box& box, F&& f, std::uint8_t* base) const {
  if (box.empty()) return;
  for (std::uint32_t y = box.y0; y < box.y1; ++y) {
    f(base + std::size_t(y) * width_ + box.x0, std::size_t(box.x1 - box.x0));
  }
}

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
  depth_ = 0;
  blends_.resize(width_, height_);
  blends_.reset();
  bool out_of_memory = !measure_layers(items);
  std::size_t next_layer = 0;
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
      case DrawOp::kLayerBegin: {
        const Box bounds = next_layer < layer_bounds_.size() ? layer_bounds_[next_layer] : Box{};
        ++next_layer;
        out_of_memory = !blends_.open(item, bounds, depth_, building_mask()) || out_of_memory;
        continue;
      }
      case DrawOp::kLayerEnd:
        end_layer(frame.rgba);
        continue;
      case DrawOp::kDraw:
        break;
    }
    if (item.mesh.indices.empty()) continue;
    MaskLayer* layer = nullptr;
    const MaskLayer* clip = nullptr;
    targets(layer, clip);
    Box box = reach(item.mesh);
    // Nothing shows outside the clip's marks.
    if (clip != nullptr) box = meet(box, clip->marked);
    if (box.empty()) continue;
    const std::uint8_t* clip_bytes = clip != nullptr ? clip->cover.data() : nullptr;
    if (layer != nullptr) {
      cover_item(std::span(layer->cover), width_, height_, item, clip_bytes);
      layer->marked = join(layer->marked, box);
    } else {
      // Drawn within the box: nothing it covers lies outside, nor shows.
      BlendLayers::Layer* blend = blends_.innermost();
      ImageView window{frame.rgba, width_, height_};
      if (blend != nullptr) {
        window = blends_.view(*blend);
        box = meet(box, blend->bounds);
        if (box.empty()) continue;
      }
      window.x0 = box.x0, window.y0 = box.y0, window.x1 = box.x1, window.y1 = box.y1;
      draw_item(window, item, clip_bytes);
      if (blend != nullptr) blend->used = join(blend->used, box);
    }
  }
  while (blends_.any_open()) end_layer(frame.rgba);
  depth_ = 0;
  if (out_of_memory) return AppError::render(fmt::format("cannot allocate a {}x{} mask or layer", width_, height_));
  return {};
}

bool SwfCpuRenderer::building_mask() const {
  for (std::size_t i = depth_; i > 0; --i) {
    if (layers_[i - 1].building) return true;
  }
  return false;
}

const SwfCpuRenderer::MaskLayer* SwfCpuRenderer::active_clip() const {
  return depth_ > blends_.mask_floor() && !layers_[depth_ - 1].building ? &layers_[depth_ - 1] : nullptr;
}

void SwfCpuRenderer::end_layer(std::span<std::uint8_t> frame) {
  BlendLayers::Layer* layer = blends_.close();
  if (layer == nullptr) return;
  // Masks made active inside the layer end with it.
  depth_ = std::min(depth_, layer->mask_base);
  const MaskLayer* clip = active_clip();
  BlendLayers::Layer* below = blends_.innermost();
  const ImageView onto = below != nullptr ? blends_.view(*below) : ImageView{frame, width_, height_};
  const Box changed = blends_.finish(*layer, onto, clip != nullptr ? clip->marked : Box{},
                                     clip != nullptr ? clip->cover.data() : nullptr);
  if (below != nullptr) below->used = join(below->used, meet(changed, below->bounds));
}

bool SwfCpuRenderer::measure_layers(std::span<const DrawItem> items) {
  layer_bounds_.clear();
  open_layers_.clear();
  try {
    for (const DrawItem& item : items) {
      switch (item.op) {
        case DrawOp::kLayerBegin:
          open_layers_.push_back(layer_bounds_.size());
          layer_bounds_.emplace_back();
          continue;
        case DrawOp::kLayerEnd:
          close_measured_layer();
          continue;
        case DrawOp::kDraw:
          if (!open_layers_.empty() && !item.mesh.indices.empty()) {
            Box& bounds = layer_bounds_[open_layers_.back()];
            bounds = join(bounds, reach(item.mesh));
          }
          continue;
        default:
          continue;
      }
    }
  } catch (const std::bad_alloc&) {
    layer_bounds_.clear();
    open_layers_.clear();
    return false;
  }
  while (!open_layers_.empty()) close_measured_layer();
  return true;
}

void SwfCpuRenderer::close_measured_layer() {
  if (open_layers_.empty()) return;
  const Box inner = layer_bounds_[open_layers_.back()];
  open_layers_.pop_back();
  // What the layer composites lies within its own bounds.
  if (!open_layers_.empty()) {
    Box& outer = layer_bounds_[open_layers_.back()];
    outer = join(outer, inner);
  }
}

bool SwfCpuRenderer::push_layer() {
  try {
    if (depth_ == layers_.size()) layers_.emplace_back();
    MaskLayer& layer = layers_[depth_];
    const std::size_t bytes = std::size_t(width_) * height_;
    if (layer.cover.size() != bytes) {
      layer.cover.assign(bytes, 0);
    } else {
      for_rows(layer.marked, [&](std::uint8_t* row, std::size_t n) { std::memset(row, 0, n); }, layer.cover.data());
    }
    layer.marked = {};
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
    const MaskLayer& outer = layers_[at - 2];
    const std::ptrdiff_t offset = outer.cover.data() - mask.cover.data();
    for_rows(
        mask.marked,
        [&](std::uint8_t* row, std::size_t n) {
          const std::uint8_t* in = row + offset;
          for (std::size_t i = 0; i < n; ++i) row[i] &= in[i];
        },
        mask.cover.data());
    // Outside the outer mask's marks every byte is now 0.
    mask.marked = meet(mask.marked, outer.marked);
  }
}

void SwfCpuRenderer::pop_mask() {
  // Masks active around the innermost blend layer stay until it ends.
  if (depth_ > blends_.mask_floor() && !layers_[depth_ - 1].building) --depth_;
}

void SwfCpuRenderer::targets(MaskLayer*& layer, const MaskLayer*& clip) {
  layer = nullptr;
  clip = nullptr;
  // The innermost active mask above the innermost mask being built clips
  // what goes into it.
  for (std::size_t i = depth_; i > 0; --i) {
    if (layers_[i - 1].building) {
      layer = &layers_[i - 1];
      if (i < depth_) clip = &layers_[depth_ - 1];
      return;
    }
  }
  // With none being built, the innermost active mask clips the frame; into a
  // blend layer, only one made active inside it.
  clip = active_clip();
}

SwfCpuRenderer::Box SwfCpuRenderer::reach(const Mesh& mesh) const {
  const Box whole{0, 0, width_, height_};
  if (mesh.vertices.empty()) return {};
  float min_x = mesh.vertices.front().position.x, max_x = min_x;
  float min_y = mesh.vertices.front().position.y, max_y = min_y;
  for (const Vertex& v : mesh.vertices) {
    const float x = v.position.x, y = v.position.y;
    if (!std::isfinite(x) || !std::isfinite(y)) return whole;
    min_x = std::min(min_x, x), max_x = std::max(max_x, x);
    min_y = std::min(min_y, y), max_y = std::max(max_y, y);
  }
  // A triangle covers only pixels whose centres lie inside it (raster.h),
  // so within its vertices' box; the box is wider still, for margin.
  // Clamped to the frame, the box lies within it.
  const auto clamp_to = [](double v, std::uint32_t limit) {
    return std::uint32_t(std::clamp(v, 0.0, double(limit)));
  };
  return Box{clamp_to(std::floor(double(min_x)) - 1.0, width_), clamp_to(std::floor(double(min_y)) - 1.0, height_),
             clamp_to(std::ceil(double(max_x)) + 2.0, width_), clamp_to(std::ceil(double(max_y)) + 2.0, height_)};
}

RgbaFrame SwfCpuRenderer::scale_bitmap(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                                       std::uint32_t src_height, PackedColor background) const {
  return render::scale_bitmap(width_, height_, rgba, src_width, src_height, background);
}

}  // namespace vorlux::render
