// Tag bodies for generated test movies of the render engine, beyond the
// shared ones of support/swf_writer.h and support/movie_bodies.h (which this
// header brings in): lossless and PNG-in-JPEG2 bitmaps from RGBA pixels, and
// DefineFont2/3 fonts with outlined glyphs. Coordinates are twips unless a
// name says otherwise.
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

struct FontGlyph {
  std::vector<Outline> outlines;  // empty: a glyph without outline (a space)
  std::uint16_t code = 0;
  std::int16_t advance = 0;
};

struct Kerning {
  std::uint16_t left = 0, right = 0;
  std::int16_t adjustment = 0;
};

// DefineFont2 (version 2) or DefineFont3 (version 3), with a layout.
ByteVec font_body(std::uint16_t id, int version, const std::vector<FontGlyph>& glyphs,
                  const std::vector<Kerning>& kerning = {});

// A solid-colour RGBA image.
std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, swf::Rgba c);

}  // namespace vorlux::test
