/*
 * Places the glyphs of text characters and turns their outlines into coloured meshes.
 * extract_font_glyphs must first fill the layout's font table from the movie; both layout paths
 * look glyphs up there. layout_text_runs advances a pen in font units, and draw_text_glyphs scales
 * its runs to twips. static_text_glyphs follows positions stored in the text's records, and
 * draw_placed_glyphs draws those. Both paths pass on pointers into the font table, so the layout
 * must live, with its fonts unchanged, until the drawing is done.
 */
#include "engine/render_engine/text_layout.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/numeric.h"
#include "engine/render/tessellator.h"
#include "engine/render/transform.h"
#include "engine/render_engine/shape_view.h"

namespace vorlux::engine {
namespace {

constexpr const char* kTarget = "vorlux_lib::engine::text_layout";

// In font units, half of the 1024-unit em; stands in for an advance the font does not list.
constexpr float kDefaultAdvance = 512.0f;
// Equals 12 pixels at 20 twips each.
constexpr float kMinTextSizeTwips = 240.0f;
constexpr float kTwipsPerPixel = 20.0f;
// Measured in font units, like the pen it corrects.
constexpr float kPenCorrectionStep = 20.0f;
constexpr float kFontUnitsToTwips = 1.0f / 1024.0f;  // size_twips * this = twips per font unit
// The value of 1.0 in the 16.16 fixed-point scale fields of Matrix.
constexpr double kFixedOne = 65536.0;
constexpr std::size_t kWarnIndicesShown = 10;

// The table must not be empty, as the fallback dereferences begin(); layout_text_runs checks this
// before calling.
const LayoutFont* font_for(const TextLayout& layout, const TextCharacter& text) {
  if (text.font_id) {
    auto it = layout.fonts.find(*text.font_id);
    if (it != layout.fonts.end()) return &it->second;
  }
  return &layout.fonts.begin()->second;
}

// Compares addresses, so font must point into this layout's table; any other pointer gives 0.
std::uint16_t font_id_of(const TextLayout& layout, const LayoutFont* font) {
  for (const auto& [id, f] : layout.fonts) {
    if (&f == font) return id;
  }
  return 0;
}

}  // namespace

// The order of the two codes matters, and the first matching pair wins.
std::optional<std::int32_t> kerning_of(const LayoutFont& font, std::uint16_t left, std::uint16_t right) {
  for (const KerningPair& k : font.kerning) {
    if (k.left == left && k.right == right) return k.adjustment;
  }
  return std::nullopt;
}

void extract_font_glyphs(TextLayout& layout, const ParsedMovie& movie) {
  for (const auto& [id, character] : movie.characters) {
    const auto* font = std::get_if<FontCharacter>(&character);
    if (font == nullptr) continue;
    LayoutFont out;
    out.glyph_list.reserve(font->glyph_shapes.size());
    for (std::size_t i = 0; i < font->glyph_shapes.size(); ++i) {
      LayoutGlyph glyph;
      // A glyph without a listed code takes its index as the code.
      glyph.code = i < font->glyph_codes.size() ? font->glyph_codes[i] : static_cast<std::uint16_t>(i);
      glyph.advance = i < font->advances.size() ? static_cast<float>(font->advances[i]) : kDefaultAdvance;
      glyph.shape.records = font->glyph_shapes[i];
      glyph.shape.id = id;
      // The list keeps every glyph at its font index, while the map keeps one per code, so of
      // glyphs with equal codes the last is found by code. The list must get its copy first,
      // because the next line moves the glyph away.
      out.glyph_list.push_back(glyph);
      out.glyphs_by_code.insert_or_assign(glyph.code, std::move(glyph));
    }
    out.kerning = font->kerning;
    out.ascent = static_cast<float>(font->ascent);
    out.descent = static_cast<float>(font->descent);
    out.has_layout = font->has_layout;
    out.name = font->name;
    out.bold = font->bold;
    out.italic = font->italic;
    // Both values are read before out is moved into the table, for the log line after it.
    const std::size_t by_code = out.glyphs_by_code.size();
    const bool has_layout = out.has_layout;
    layout.fonts.insert_or_assign(id, std::move(out));
    VX_LOG_INFO(kTarget, "[TextLayout] Extracted font id={}, glyphs={}, has_layout={}", id, by_code, has_layout);
  }
}

// Returns nothing only when the layout has no fonts; a text without any matching glyph gives an
// empty list. The runs carry the pen position in font units and the text size in twips.
std::optional<std::vector<GlyphRun>> layout_text_runs(const TextLayout& layout, const TextCharacter& text) {
  if (layout.fonts.empty()) return std::nullopt;
  const LayoutFont& font = *font_for(layout, text);
  const float height_twips = text.bounds.height * kTwipsPerPixel;
  // A box 30 pixels high gives a size of 600 twips; one of 5 pixels gives 100 and is raised to
  // 240.
  const float size = height_twips > kMinTextSizeTwips ? height_twips : kMinTextSizeTwips;
  const render::ColorF color{text.color.r / 255.0f, text.color.g / 255.0f, text.color.b / 255.0f,
                             text.color.a / 255.0f};
  const float baseline = std::round(layout.ascent_ratio * size) / layout.snap_step * layout.snap_step;

  std::vector<GlyphRun> runs;
  runs.reserve(text.glyph_indices.size());
  float pen = 0.0f;
  float error = 0.0f;
  std::size_t matched = 0;
  std::size_t by_index = 0;
  // The code of the glyph found at the previous position (static texts kern
  // by the found glyphs' codes; edit texts by their values, which are codes).
  std::optional<std::uint16_t> previous_code;
  for (std::size_t j = 0; j < text.glyph_indices.size(); ++j) {
    const std::uint16_t v = text.glyph_indices[j];
    const LayoutGlyph* glyph = nullptr;
    // Edit texts hold character codes, so the code map is asked first and the index is a fallback.
    // Other texts hold glyph indices and never consult the map.
    if (text.editable) {
      if (auto it = font.glyphs_by_code.find(v); it != font.glyphs_by_code.end()) {
        glyph = &it->second;
      } else if (v < font.glyph_list.size()) {
        glyph = &font.glyph_list[v];
        ++by_index;
      }
    } else if (v < font.glyph_list.size()) {
      glyph = &font.glyph_list[v];
      ++by_index;
    }
    const std::optional<std::uint16_t> left =
        text.editable && j > 0 ? std::optional<std::uint16_t>(text.glyph_indices[j - 1]) : previous_code;
    // A missing glyph adds no advance, so the next one starts at the same pen position. Clearing
    // the code stops a static text from kerning across the gap.
    if (glyph == nullptr) {
      previous_code.reset();
      continue;
    }
    ++matched;
    float x;
    if (j > 0) {
      if (left) {
        const std::uint16_t right = text.editable ? v : glyph->code;
        if (auto adjust = kerning_of(font, *left, right)) pen += static_cast<float>(*adjust);
      }
      // Snaps to multiples of 1/snap_step: with a step of 20, a pen at 512.03 is drawn at 512.05.
      // The pen itself keeps the exact value, so rounding does not add up in it.
      x = std::round(pen * layout.snap_step) / layout.snap_step;
      if (layout.pen_correction) {
        // Sums the size of the snapping differences whatever their sign. Once the sum exceeds 20,
        // its whole multiples of 20 go to the pen: 20.5 moves it by 20 and leaves 0.5. As x is
        // already fixed, the shift first shows at the next glyph.
        error += std::abs(pen - x);
        if (error > kPenCorrectionStep) {
          const float k = std::floor(error / kPenCorrectionStep) * kPenCorrectionStep;
          pen += k;
          error -= k;
        }
      }
    } else {
      x = std::round(pen * layout.snap_step) / layout.snap_step;
    }
    runs.push_back(GlyphRun{glyph, color, x, baseline, size});
    pen += glyph->advance;
    previous_code = glyph->code;
  }

  VX_LOG_DEBUG(kTarget, "[TextLayout] Text id={}: {} glyph_indices, {} matched, {} runs created ({} by index fallback)",
               text.id, text.glyph_indices.size(), matched, runs.size(), by_index);
  // Lists all the font's codes but at most ten of the text's indices.
  if (matched == 0 && !text.glyph_indices.empty()) {
    std::vector<std::uint16_t> codes;
    codes.reserve(font.glyphs_by_code.size());
    for (const auto& [code, g] : font.glyphs_by_code) codes.push_back(code);
    const std::size_t shown = std::min(text.glyph_indices.size(), kWarnIndicesShown);
    const std::vector<std::uint16_t> indices(text.glyph_indices.begin(), text.glyph_indices.begin() + shown);
    VX_LOG_WARN(kTarget,
                "[TextLayout] Text id={}: 0/{} glyphs matched! Font {} has {} glyph entries with codes: [{}]. "
                "Indices: [{}]",
                text.id, text.glyph_indices.size(), font_id_of(layout, &font), font.glyphs_by_code.size(),
                fmt::join(codes, ", "), fmt::join(indices, ", "));
  }
  return runs;
}

std::vector<render::DrawItem> draw_text_glyphs(const std::vector<GlyphRun>& runs, const Matrix& matrix) {
  std::vector<render::DrawItem> items;
  items.reserve(runs.size());
  for (const GlyphRun& run : runs) {
    // Glyphs without an outline, such as spaces, draw nothing; their advance is already in the
    // later pen positions.
    if (run.glyph == nullptr || run.glyph->shape.records.empty()) continue;
    // Scales font units to twips: a size of 240 gives 0.234375, stored as 15360 in g.a, and a pen
    // at 512 lands at 120 twips.
    const float s = run.size_twips * kFontUnitsToTwips;
    Matrix g;
    g.a = saturate_cast<std::int32_t>(static_cast<double>(s) * kFixedOne);
    g.d = g.a;
    g.b = 0;
    g.c = 0;
    g.tx = saturate_cast<std::int32_t>(s * run.pen_x);
    g.ty = saturate_cast<std::int32_t>(s * run.baseline_y);
    auto mesh = render::tessellate_shape(shape_view(run.glyph->shape), render::compose_matrix(matrix, g));
    if (!mesh) continue;  // an outline too thin to show
    items.push_back(render::DrawItem{std::move(*mesh), run.color});
  }
  return items;
}

// Font, scale, colour and position carry over from record to record, and a record changes only
// what it states. Glyphs are appended to out, which is not cleared here.
void static_text_glyphs(const TextLayout& layout, const TextCharacter& text, std::vector<PlacedGlyph>& out) {
  const LayoutFont* font = nullptr;
  std::uint16_t font_id = 0;
  float scale = 0.0f;
  render::ColorF color{0.0f, 0.0f, 0.0f, 1.0f};
  float x = 0.0f;
  float y = 0.0f;
  for (const StaticTextRecord& record : text.records) {
    if (record.font_id) {
      // An unknown font id leaves font null rather than keeping the previous font, so the glyphs
      // that follow are not drawn.
      auto it = layout.fonts.find(*record.font_id);
      font = it == layout.fonts.end() ? nullptr : &it->second;
      font_id = *record.font_id;
      scale = static_cast<float>(record.height.value_or(0)) * kFontUnitsToTwips;
    }
    if (record.color) {
      const swf::Rgba& c = *record.color;
      color = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    }
    // Without an x of its own, a record continues where the last glyph's advance ended.
    if (record.x) x = static_cast<float>(*record.x);
    if (record.y) y = static_cast<float>(*record.y);
    for (const StaticTextRecord::Glyph& g : record.glyphs) {
      if (font != nullptr && g.index < font->glyph_list.size()) {
        const LayoutGlyph& glyph = font->glyph_list[g.index];
        if (!glyph.shape.records.empty()) out.push_back({&glyph.shape.records, color, scale, x, y, font_id});
      }
      // The advance comes from the record, not the font, and needs no scaling. It is added even
      // for a glyph that was not placed, so the following ones keep their positions.
      x += static_cast<float>(g.advance);
    }
  }
}

// Unlike in draw_text_glyphs, the positions are already in the text's units, so only the outline
// is scaled and the position is just rounded. Meshes are appended to out.
void draw_placed_glyphs(std::span<const PlacedGlyph> glyphs, const Matrix& matrix,
                        std::vector<render::DrawItem>& out) {
  for (const PlacedGlyph& glyph : glyphs) {
    Matrix g;
    g.a = saturate_cast<std::int32_t>(static_cast<double>(glyph.scale) * kFixedOne);
    g.d = g.a;
    g.tx = saturate_cast<std::int32_t>(std::round(glyph.x));
    g.ty = saturate_cast<std::int32_t>(std::round(glyph.y));
    // The outline is passed without fill styles; the colour is attached to the finished mesh
    // instead.
    const render::ShapeInput shape{glyph.font_id, *glyph.outline, {}, false};
    auto mesh = render::tessellate_shape(shape, render::compose_matrix(matrix, g));
    if (mesh) out.push_back(render::DrawItem{std::move(*mesh), glyph.color});
  }
}

}  // namespace vorlux::engine
