// Tag bodies for generated test movies of the render engine: shapes with
// straight and curved outlines, morph shapes, lossless and PNG-in-JPEG2
// bitmaps, DefineFont2/3 fonts, static and edit texts, buttons, placements
// and video streams. Coordinates are twips unless a name says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/swf_writer.h"
#include "swf/types.h"

namespace vorlux::test {

// One closed outline: a start point and segments to absolute points.
struct Segment {
  std::int32_t x = 0, y = 0;  // end point
  bool curve = false;
  std::int32_t cx = 0, cy = 0;  // control point of a curve
};

struct Outline {
  std::int32_t x = 0, y = 0;
  std::vector<Segment> segments;
};

// An axis-aligned rectangle outline.
Outline rect_outline(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

// DefineShape (version 1 to 4) with solid fills (RGBA; alpha is dropped for
// versions 1 and 2). The outlines use fill style 1; without fills the shape
// has none. non_zero sets DefineShape4's winding flag.
ByteVec shape_body(std::uint16_t id, int version, const std::vector<swf::Rgba>& fills,
                   const std::vector<Outline>& outlines, bool non_zero = false);

// DefineMorphShape: start rectangle and end rectangle, one solid fill.
ByteVec morph_shape_body(std::uint16_t id, const swf::Rect& start, const swf::Rect& end, swf::Rgba color);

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

struct TextGlyph {
  std::uint32_t index = 0;
  std::int32_t advance = 0;
};

// DefineText (version 1) or DefineText2 (version 2): one record.
ByteVec text_body(std::uint16_t id, int version, const swf::Rect& bounds, std::uint16_t font_id, std::uint16_t height,
                  swf::Rgba color, const std::vector<TextGlyph>& glyphs);

// DefineEditText with a font, colour and initial text.
ByteVec edit_text_body(std::uint16_t id, const swf::Rect& bounds, std::uint16_t font_id, std::uint16_t height,
                       swf::Rgba color, const std::string& text);

struct ButtonPartSpec {
  std::uint16_t character_id = 0;
  std::uint16_t depth = 0;
  swf::Matrix matrix;
  bool up = true;
};

// DefineButton2 without actions; every record with a neutral colour transform.
ByteVec button2_body(std::uint16_t id, const std::vector<ButtonPartSpec>& parts);

struct Place {
  std::uint16_t depth = 0;
  std::optional<std::uint16_t> id;  // absent: modify the item at depth
  std::optional<swf::Matrix> matrix;
  std::optional<swf::ColorTransform> cxform;
  std::optional<std::uint16_t> clip_depth;
  bool replace = false;  // with id: Replace instead of Place
};

ByteVec place_body(const Place& p);
ByteVec remove_body(std::uint16_t depth);

ByteVec video_stream_body(std::uint16_t id, std::uint16_t frames, std::uint16_t width, std::uint16_t height,
                          std::uint8_t codec);
ByteVec video_frame_body(std::uint16_t stream_id, std::uint16_t frame_num, const std::vector<std::uint8_t>& data);

// Matrix helpers: translation in twips, scale as a factor.
swf::Matrix translate(std::int32_t tx, std::int32_t ty);
swf::Matrix scale_translate(double sx, double sy, std::int32_t tx, std::int32_t ty);

// A solid-colour RGBA image.
std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, swf::Rgba c);

}  // namespace vorlux::test
