// The steps of the text mark that do not need a font, open for tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/frame/frame_ops.h"

namespace vorlux::engine {

// round(size / 32), halves away from zero, limited to 1..8.
std::uint32_t text_outline_radius(float size);

// Coverage canvas (one byte a pixel) to RGBA: coverage 32 or more is the
// text colour with the coverage as alpha; a pixel of coverage 31 or less
// within `radius` (in x and y) of another pixel with any coverage is the
// outline colour at alpha 220; the rest is transparent.
std::vector<std::uint8_t> compose_text_canvas(std::span<const std::uint8_t> coverage, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t radius, Rgb text, Rgb outline);

}  // namespace vorlux::engine
