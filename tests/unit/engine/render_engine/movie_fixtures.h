// Tag bodies for generated test movies of the render engine, beyond the
// shared ones of support/swf_writer.h and support/movie_bodies.h (which this
// header brings in): lossless and PNG-in-JPEG2 bitmaps from RGBA pixels.
// Coordinates are twips unless a name says otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "support/movie_bodies.h"
#include "support/swf_writer.h"
#include "swf/types.h"

namespace vorlux::test {

// DefineBitsLossless2 format 5 from straight RGBA pixels.
ByteVec lossless2_body(std::uint16_t id, std::uint16_t width, std::uint16_t height,
                       const std::vector<std::uint8_t>& rgba);

// DefineBitsJPEG2 whose image data is a PNG of the RGBA pixels.
ByteVec png_jpeg2_body(std::uint16_t id, std::uint32_t width, std::uint32_t height,
                       const std::vector<std::uint8_t>& rgba);
ByteVec encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

// A solid-colour RGBA image.
std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, swf::Rgba c);

}  // namespace vorlux::test
