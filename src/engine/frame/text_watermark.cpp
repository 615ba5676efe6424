// The text mark: FreeType draws the glyphs of a font that fontconfig finds
// for the text. Glyph outlines are loaded in font units and scaled by
// size / (ascender - descender) pixels per unit, so the line's full height,
// not the em square, is the requested size.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/utf8.h"
#include "engine/frame/text_canvas.h"
#include "engine/frame/watermark.h"
#include "platform/fonts/font_lookup.h"

namespace vorlux::engine {
namespace {

constexpr const char* kLog = "vorlux_lib::engine::watermark";
// The configured size is limited to 10..256, so a config value outside that range is adjusted
// without an error.
constexpr std::uint32_t kMinFontSize = 10;
constexpr std::uint32_t kMaxFontSize = 256;
// This and the outline default stand in when parse_hex_color gives no value, so an unreadable
// colour does not fail the mark.
constexpr Rgb kDefaultTextColour{255, 51, 51};
constexpr Rgb kDefaultOutlineColour{255, 255, 255};
constexpr std::uint32_t kMinRadius = 1;
constexpr std::uint32_t kMaxRadius = 8;
// Clear pixels kept on each side beyond the outline radius.
constexpr std::uint32_t kBorderExtra = 4;
constexpr std::uint32_t kMinCanvas = 8;
// This and kFaintCoverage must stay adjacent values: a coverage between them would match neither
// branch of compose_text_canvas and come out transparent.
constexpr std::uint8_t kSolidCoverage = 32;
constexpr std::uint8_t kFaintCoverage = 31;
constexpr std::uint8_t kOutlineAlpha = 220;
// A fraction of full coverage: 0.01 * 255 is 2.55, rounded up to 3, so coverages 1 and 2 never
// reach the canvas and cannot grow an outline.
constexpr float kMinCoverage = 0.01f;
// Top and bottom, as fractions of the size with y down, of the box used when no glyph has been
// drawn; together they span one full size.
constexpr float kEmptyTop = -0.8f;
constexpr float kEmptyBottom = 0.2f;

// The code points of Unicode's White_Space property. Zero-width characters such as U+200B are not
// among them, so a text made only of those survives trimming.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` is valid UTF-8.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the sequence length, which is enough only because the input is
    // valid. For C3 A9, n is 2, the lead gives 3, and (3 << 6) | 0x29 is 0xE9.
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// Gives the trimmed text twice: code points in `chars` for font lookup and layout, and the same
// characters as UTF-8 for the log. The second walk steps by the lengths decode_utf8 uses, so index
// i means the same character in both.
std::string trimmed_text(const std::string& raw, std::u32string& chars) {
  const std::string valid = utf8_lossy(raw);
  chars = decode_utf8(valid);
  std::size_t first = 0, last = chars.size();
  while (first < last && is_white_space(chars[first])) ++first;
  while (last > first && is_white_space(chars[last - 1])) --last;
  chars = chars.substr(first, last - first);
  // Byte range of the kept characters in `valid`.
  std::size_t begin = 0, count = 0, pos = 0;
  for (std::size_t i = 0; pos < valid.size(); ++i) {
    const auto b = static_cast<unsigned char>(valid[pos]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i == first) begin = pos;
    if (i >= first && i < last) count += n;
    pos += n;
  }
  return valid.substr(begin, count);
}

std::string freetype_error(FT_Error err) {
  const char* s = FT_Error_String(err);
  // FT_Error_String returns null when FreeType was built without its error texts, hence the
  // numeric fallback.
  return s != nullptr ? std::string(s) : fmt::format("FreeType error 0x{:02X}", static_cast<unsigned>(err));
}

// Releases the face before the library that owns it. Null members are skipped, so an early return
// at any stage of setup cleans up correctly.
struct FreeType {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~FreeType() {
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

// One glyph as drawn with the caret at its layout position: its coverage
// rectangle in pixels relative to the baseline origin (y down).
struct PlacedGlyph {
  std::int32_t left = 0, top = 0;
  std::uint32_t width = 0, rows = 0;
  std::vector<std::uint8_t> coverage;
};

// An empty file counts as unreadable, which sends the caller on to its next candidate.
bool read_font(const std::filesystem::path& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !bytes.empty();
}

AppError too_large() {
  return AppError::pipeline(fmt::format("Text watermark is too large (at most {} pixels, {} a side)",
                                        kMaxWatermarkPixels, kMaxWatermarkSide));
}

// Scales the glyph slot's outline (font units) by `scale`, moves it to
// (x, y) (pixels, y down) and renders its coverage; false when the glyph has
// no outline.
bool render_glyph(FT_GlyphSlot slot, float scale, float x, float y, PlacedGlyph& out) {
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return false;
  // The outline is in whole font units, while the rasteriser wants 1/64 pixels, hence the 64;
  // 65536 makes the factor 16.16 fixed point. With a scale of 0.016, 1000 units become 1000 *
  // 1.024 = 1024, which is 16 pixels.
  const auto fixed = static_cast<FT_Fixed>(std::lround(static_cast<double>(scale) * 64.0 * 65536.0));
  FT_Matrix m{fixed, 0, 0, fixed};
  FT_Outline_Transform(&slot->outline, &m);
  // FreeType's y axis points up, so y is negated. Moving the outline before rendering keeps the
  // caret's fraction of a pixel in the antialiasing and makes bitmap_left relative to the line's
  // origin, not the glyph's.
  FT_Outline_Translate(&slot->outline, std::lround(static_cast<double>(x) * 64.0),
                       std::lround(-static_cast<double>(y) * 64.0));
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  out.left = slot->bitmap_left;
  // bitmap_top is the height of the top row above the baseline; negated, it is a row number with y
  // down.
  out.top = -slot->bitmap_top;
  out.width = bm.width;
  out.rows = bm.rows;
  out.coverage.resize(static_cast<std::size_t>(bm.width) * bm.rows);
  for (std::uint32_t r = 0; r < bm.rows; ++r) {
    // Rows are pitch bytes apart, which may exceed the width, so they are copied one by one into a
    // tightly packed buffer.
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
    std::copy(src, src + bm.width, out.coverage.begin() + static_cast<std::ptrdiff_t>(r) * bm.width);
  }
  return true;
}

}  // namespace

std::uint32_t text_outline_radius(float size) {
  // Size 48 gives 1.5 and so radius 2; size 10 gives 0 and is raised to 1; size 256 gives exactly
  // the maximum of 8.
  const float r = std::round(size / 32.0f);
  return static_cast<std::uint32_t>(std::clamp(r, static_cast<float>(kMinRadius), static_cast<float>(kMaxRadius)));
}

std::vector<std::uint8_t> compose_text_canvas(std::span<const std::uint8_t> coverage, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t radius, Rgb text, Rgb outline) {
  // Summed-area table of "has any coverage", so each square is counted in
  // constant time.
  const std::size_t sw = static_cast<std::size_t>(width) + 1;
  // The extra row and column of zeros let squares touching the top or left edge use the same
  // formula as the others.
  std::vector<std::uint32_t> sat(sw * (static_cast<std::size_t>(height) + 1), 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint32_t row = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      row += coverage[static_cast<std::size_t>(y) * width + x] >= 1 ? 1 : 0;
      sat[(y + 1) * sw + x + 1] = sat[y * sw + x + 1] + row;
    }
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    // y0 is inclusive and y1 exclusive, both cut at the canvas edge. With radius 2, row 5 of a
    // tall canvas covers rows 3 to 7, so y0 is 3 and y1 is 8. A height of 0 never reaches height -
    // 1.
    const std::uint32_t y0 = y > radius ? y - radius : 0, y1 = std::min(height - 1, y + radius) + 1;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t c = coverage[static_cast<std::size_t>(y) * width + x];
      std::uint8_t* px = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      if (c >= kSolidCoverage) {
        px[0] = text.r;
        px[1] = text.g;
        px[2] = text.b;
        px[3] = c;
        continue;
      }
      const std::uint32_t x0 = x > radius ? x - radius : 0, x1 = std::min(width - 1, x + radius) + 1;
      // The partial differences may wrap below zero, but unsigned arithmetic brings the final sum
      // back to the true count.
      const std::uint32_t around = sat[y1 * sw + x1] - sat[y0 * sw + x1] - sat[y1 * sw + x0] + sat[y0 * sw + x0];
      // The pixel's own coverage is taken out, so a lone faint speck does not become outline.
      const std::uint32_t others = around - (c >= 1 ? 1u : 0u);
      if (c <= kFaintCoverage && others > 0) {
        px[0] = outline.r;
        px[1] = outline.g;
        px[2] = outline.b;
        px[3] = kOutlineAlpha;
      }
    }
  }
  return rgba;
}

// Works in two passes. The first renders the glyphs along the caret and collects their common
// bounds; the second sizes the canvas from those bounds, stamps the kept coverages into it and
// colours it with compose_text_canvas. Rendering once and keeping the result means the measured
// pixels are the drawn ones.
Result<WatermarkOverlay> render_text_watermark(const TextWatermarkConfig& config, std::uint32_t frame_width,
                                               std::uint32_t frame_height) {
  std::u32string chars;
  const std::string text = trimmed_text(config.text, chars);
  if (chars.empty()) return AppError::pipeline("Text watermark is empty");
  const float size = static_cast<float>(std::clamp(config.font_size, kMinFontSize, kMaxFontSize));
  const Rgb colour = parse_hex_color(config.color).value_or(kDefaultTextColour);
  const Rgb outline = parse_hex_color(config.outline_color).value_or(kDefaultOutlineColour);

  // FT_New_Memory_Face does not copy its data, so the bytes must outlive the face. Being declared
  // before `ft`, they are destroyed after it.
  std::vector<unsigned char> font_bytes;
  std::filesystem::path font_path;
  // The first candidate that can be read is taken. If it then fails to parse, the call fails and
  // later candidates are not tried.
  for (const auto& candidate : platform::font_files_for_text(chars)) {
    if (read_font(candidate, font_bytes)) {
      font_path = candidate;
      break;
    }
  }
  if (font_path.empty()) return AppError::pipeline("No system font found for text watermark");
  VX_LOG_INFO(kLog, "[Watermark] Using font {}", utf8_lossy(font_path.native()));

  FreeType ft;
  if (FT_Error err = FT_Init_FreeType(&ft.lib); err != 0)
    return AppError::pipeline(fmt::format("Failed to parse font: {}", freetype_error(err)));
  // The first face of a collection.
  if (FT_Error err = FT_New_Memory_Face(ft.lib, font_bytes.data(), static_cast<FT_Long>(font_bytes.size()), 0, &ft.face);
      err != 0)
    return AppError::pipeline(fmt::format("Failed to parse font: {}", freetype_error(err)));
  // The descender is normally negative, so the difference is the full line height: 800 and -200
  // give 1000 units, and size 40 then scales by 0.04.
  const int line_units = ft.face->ascender - ft.face->descender;
  if (!FT_IS_SCALABLE(ft.face) || line_units <= 0)
    return AppError::pipeline("Failed to parse font: the font has no scalable outlines");
  const float s = size / static_cast<float>(line_units);
  const bool kerning = FT_HAS_KERNING(ft.face);

  // Layout: glyphs in order with kerning and advances, bounds of the drawn ones.
  std::vector<PlacedGlyph> glyphs;
  float caret = 0.0f;
  // Inverted infinite bounds let the first drawn glyph set all four sides, and min_x stays
  // infinite when none is drawn.
  float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
  float max_x = -min_x, max_y = -min_x;
  std::uint64_t cached_bytes = 0;
  FT_UInt previous = 0;
  try {
    for (std::size_t i = 0; i < chars.size(); ++i) {
      // A character the font lacks gives index 0, the font's missing-glyph shape, which is laid
      // out like the others.
      const FT_UInt g = FT_Get_Char_Index(ft.face, chars[i]);
      if (i > 0 && kerning) {
        FT_Vector k{0, 0};
        // Unscaled kerning is in font units, so it takes the same factor as the outlines and
        // advances.
        if (FT_Get_Kerning(ft.face, previous, g, FT_KERNING_UNSCALED, &k) == 0)
          caret += static_cast<float>(k.x) * s;
      }
      previous = g;
      // Without scaling or hinting the outline and advance stay in font units, as render_glyph
      // expects. A glyph that fails to load adds no advance, though its kerning has already been
      // applied.
      if (FT_Load_Glyph(ft.face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) continue;
      const float advance = static_cast<float>(ft.face->glyph->advance.x) * s;
      PlacedGlyph placed;
      if (render_glyph(ft.face->glyph, s, caret, 0.0f, placed)) {
        min_x = std::min(min_x, static_cast<float>(placed.left));
        min_y = std::min(min_y, static_cast<float>(placed.top));
        max_x = std::max(max_x, static_cast<float>(placed.left + static_cast<std::int32_t>(placed.width)));
        max_y = std::max(max_y, static_cast<float>(placed.top + static_cast<std::int32_t>(placed.rows)));
        cached_bytes += placed.coverage.size();
        // Checked after each glyph, so an overlong text stops early instead of rendering to its
        // end before the canvas check.
        if (cached_bytes > kMaxWatermarkPixels || max_x - min_x > static_cast<float>(kMaxWatermarkSide))
          return too_large();
        glyphs.push_back(std::move(placed));
      }
      // Advances even when nothing was drawn, which is how inner spaces get their width.
      caret += advance;
    }
  } catch (const std::bad_alloc&) {
    return too_large();
  }
  // No glyph left pixels, so a box as wide as the caret's travel, at least one size, stands in and
  // the result is a transparent overlay.
  if (!std::isfinite(min_x) || min_x >= max_x) {
    min_x = 0.0f;
    max_x = std::max(caret, size);
    min_y = kEmptyTop * size;
    max_y = kEmptyBottom * size;
  }

  const std::uint32_t radius = text_outline_radius(size);
  const float border = static_cast<float>(radius + kBorderExtra);
  // Size 64 has radius 2 and so a border of 6; glyphs covering 200 by 50 pixels need a canvas of
  // 212 by 62.
  const float wc = std::ceil(max_x - min_x + 2.0f * border), hc = std::ceil(max_y - min_y + 2.0f * border);
  // Written as negated comparisons so that NaN is refused too, and done before the casts, which
  // are undefined for values that do not fit.
  if (!(wc <= static_cast<float>(kMaxWatermarkSide)) || !(hc <= static_cast<float>(kMaxWatermarkSide)))
    return too_large();
  const std::uint32_t width = std::max(static_cast<std::uint32_t>(wc), kMinCanvas);
  const std::uint32_t height = std::max(static_cast<std::uint32_t>(hc), kMinCanvas);
  // The side limit alone would still let through 16384 by 16384, sixteen times the pixel limit.
  if (std::uint64_t{width} * height > kMaxWatermarkPixels) return too_large();

  WatermarkOverlay overlay;
  try {
    // Each glyph moves by whole pixels from its layout position, so its
    // coverage is the one measured.
    const auto ox = static_cast<std::int64_t>(border - min_x), oy = static_cast<std::int64_t>(border - min_y);
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * height, 0);
    const auto min_value = static_cast<std::uint8_t>(std::ceil(kMinCoverage * 255.0f));
    for (const PlacedGlyph& g : glyphs) {
      for (std::uint32_t r = 0; r < g.rows; ++r) {
        const std::int64_t y = oy + g.top + r;
        if (y < 0 || y >= height) continue;
        for (std::uint32_t c = 0; c < g.width; ++c) {
          const std::int64_t x = ox + g.left + c;
          const std::uint8_t v = g.coverage[static_cast<std::size_t>(r) * g.width + c];
          if (x < 0 || x >= width || v < min_value) continue;
          std::uint8_t& dst = canvas[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
          // Neighbouring glyphs may overlap; the larger coverage wins, so an edge never erases the
          // body of the glyph beside it.
          dst = std::max(dst, v);
        }
      }
    }
    overlay.rgba = compose_text_canvas(canvas, width, height, radius, colour, outline);
  } catch (const std::bad_alloc&) {
    return too_large();
  }
  overlay.width = width;
  overlay.height = height;
  std::tie(overlay.x, overlay.y) = watermark_placement(config.position, width, height, frame_width, frame_height);
  overlay.opacity = std::clamp(config.opacity, 0.0f, 1.0f);
  VX_LOG_INFO(kLog, "[Watermark] text \"{}\" {}x{} at ({}, {}), color={}, outline={}, opacity={:.0f}%", text, width,
              height, overlay.x, overlay.y, config.color, config.outline_color, overlay.opacity * 100.0f);
  return overlay;
}

}  // namespace vorlux::engine
