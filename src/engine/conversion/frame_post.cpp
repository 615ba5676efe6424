/*
 * Computes even encode sides and turns drawn frames into frames of that size, staying in the
 * frame's own buffer until a crop or resize needs a second one.
 */
#include "engine/conversion/frame_post.h"

#include <utility>

namespace vorlux::pipeline {

namespace {
constexpr std::uint32_t kMinEncodeSide = 2;
}

std::uint32_t encode_side(std::uint32_t output_side) {
  // Clearing the lowest bit rounds down: 101 becomes 100, while 1 becomes 0 and is then raised to
  // 2.
  std::uint32_t even = output_side & ~std::uint32_t{1};
  return even < kMinEncodeSide ? kMinEncodeSide : even;
}

void FramePostProcess::apply(render::RgbaFrame& frame, std::vector<std::uint8_t>& scratch) const {
  if (background) engine::flatten_alpha(frame.rgba, frame.width, frame.height, *background);
  if (crop || frame.width != encode_width || frame.height != encode_height) {
    engine::crop_resize_into(frame.rgba, frame.width, frame.height, crop, encode_width, encode_height, scratch);
    std::swap(frame.rgba, scratch);
    // The sides must follow the swapped buffer, since the blends below read them.
    frame.width = encode_width;
    frame.height = encode_height;
  }
  if (watermark) engine::blend_watermark(*watermark, frame.rgba, frame.width, frame.height);
  if (text_mark) engine::blend_watermark(*text_mark, frame.rgba, frame.width, frame.height);
}

void FramePostProcess::apply(render::RgbaFrame& frame) const {
  std::vector<std::uint8_t> scratch;
  apply(frame, scratch);
}

}  // namespace vorlux::pipeline
