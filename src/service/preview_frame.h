// One preview picture, how a rendered frame becomes one, and its JSON form.
// Plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/frame.h"

namespace vorlux::service {

// The longest side a preview picture has.
inline constexpr std::uint32_t kPreviewMaxSide = 1280;

struct PreviewFrame {
  std::uint32_t width = 0;   // at most kPreviewMaxSide
  std::uint32_t height = 0;  // at most kPreviewMaxSide
  std::uint32_t frame = 0;   // the index of the rendered movie frame
  std::vector<std::uint8_t> rgba;  // width x height x 4, rows top first
  bool operator==(const PreviewFrame&) const = default;
};

// The preview size of a picture of width x height: each side at least 1;
// when the longer side exceeds kPreviewMaxSide both are scaled by
// kPreviewMaxSide / longer side, rounded half away from zero, raised to 2
// when below 3 and rounded down to even. Otherwise unchanged (odd sizes
// stay odd).
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height);

// The frame at preview_size, picked nearest-sample (source column
// x * width / new width, row likewise); a target pixel whose source lies
// past the frame's bytes stays transparent black. A frame already of that
// size is copied.
PreviewFrame scale_preview_frame(const render::RgbaFrame& frame);

// {"width":W,"height":H,"frame":N,"rgba":[r,g,b,a,...]}: one number per
// byte, written into a string sized once.
void append_json(std::string& out, const PreviewFrame& frame);
std::string preview_frame_json(const PreviewFrame& frame);

}  // namespace vorlux::service
