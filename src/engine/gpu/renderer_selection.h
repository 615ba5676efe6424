// The one place where an engine's renderer is chosen.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/frame_renderer.h"

namespace vorlux::render {

// The renderer for a new engine of width x height: the GPU renderer on the
// first hardware graphics device that can be set up for the size, else the
// software renderer of the same size. Mesa's software device is no graphics
// card and is never chosen. The choice is logged (Info for the GPU, a Warn
// naming the reason for the fallback). Never fails; runs on, and the result
// belongs to, the calling thread.
std::unique_ptr<FrameRenderer> create_frame_renderer(std::uint32_t width, std::uint32_t height);

}  // namespace vorlux::render
