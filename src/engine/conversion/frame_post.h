// The post-processing every rendered frame of a conversion goes through
// before it is encoded or written: background, crop or resize to the encode
// size, image watermark, text mark, in that order.
//
// Built once per run on the run's thread; read-only afterwards. The
// watermarks it points to belong to the run and outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/records.h"
#include "engine/frame/frame_ops.h"
#include "engine/frame/watermark.h"
#include "engine/render/frame.h"

namespace vorlux::pipeline {

// Each output side rounded down to even, 2 when that is below 2.
std::uint32_t encode_side(std::uint32_t output_side);

struct FramePostProcess {
  std::optional<engine::Rgb> background;  // composited under the frame
  std::optional<CropConfig> crop;         // in output pixels, from output_crop_rect
  std::uint32_t encode_width = 0;
  std::uint32_t encode_height = 0;
  const engine::WatermarkOverlay* watermark = nullptr;
  const engine::WatermarkOverlay* text_mark = nullptr;

  // Turns a frame of the output size into one of the encode size. Flattening
  // and blending work in place; a crop or a resize samples the frame into
  // `scratch` and swaps the buffers, so `scratch` then holds the drawn
  // frame's buffer, to be drawn into again.
  void apply(render::RgbaFrame& frame, std::vector<std::uint8_t>& scratch) const;
  // The same with a buffer of its own (a new one for a crop or a resize).
  void apply(render::RgbaFrame& frame) const;
};

}  // namespace vorlux::pipeline
