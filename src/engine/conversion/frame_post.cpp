#include "engine/conversion/frame_post.h"

#include <utility>

namespace vorlux::pipeline {

namespace {
constexpr std::uint32_t kMinEncodeSide = 2;
}

std::uint32_t encode_side(std::uint32_t output_side) {
  std::uint32_t even = output_side & ~std::uint32_t{1};
  return even < kMinEncodeSide ? kMinEncodeSide : even;
}

void FramePostProcess::apply(render::RgbaFrame& frame) const {
  if (background) engine::flatten_alpha(frame.rgba, frame.width, frame.height, *background);
  if (crop) {
    engine::FrameBuffer cut = engine::crop_even(frame.rgba, frame.width, frame.height, *crop);
    if (cut.width != encode_width || cut.height != encode_height) {
      frame.rgba = engine::resize_nearest(cut.rgba, cut.width, cut.height, encode_width, encode_height);
    } else {
      frame.rgba = std::move(cut.rgba);
    }
    frame.width = encode_width;
    frame.height = encode_height;
  } else if (frame.width != encode_width || frame.height != encode_height) {
    frame.rgba = engine::resize_nearest(frame.rgba, frame.width, frame.height, encode_width, encode_height);
    frame.width = encode_width;
    frame.height = encode_height;
  }
  if (watermark) engine::blend_watermark(*watermark, frame.rgba, frame.width, frame.height);
  if (text_mark) engine::blend_watermark(*text_mark, frame.rgba, frame.width, frame.height);
}

}  // namespace vorlux::pipeline
