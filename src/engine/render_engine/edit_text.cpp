// Edit texts laid out inside their bounds, in their embedded font or in a
// device font.
#include <algorithm>
#include <string>

#include "engine/render_engine/text_layout.h"

namespace vorlux::engine {
namespace {

constexpr float kGutterTwips = 40.0f;  // 2 pixels inside the bounds on every side
constexpr float kFontUnitsPerEm = 1024.0f;
constexpr float kDefaultHeightTwips = 240.0f;
constexpr char32_t kLineFeed = U'\n';
constexpr char32_t kReturn = U'\r';
constexpr char32_t kSpace = U' ';

// Where a text's glyphs come from: its embedded font, or a device face.
class GlyphSource {
 public:
  GlyphSource(const LayoutFont* embedded, std::uint16_t font_id, DeviceFace* device)
      : embedded_(embedded), device_(device), font_id_(font_id) {}

  bool usable() const { return embedded_ != nullptr || device_ != nullptr; }
  float ascent() const { return embedded_ ? embedded_->ascent : device_->ascent(); }
  float descent() const { return embedded_ ? embedded_->descent : device_->descent(); }
  std::uint16_t font_id() const { return font_id_; }

  // The outline (null when the glyph has none) and the advance in font units.
  std::pair<const ShapeRecords*, float> glyph(char32_t c) const {
    if (embedded_ != nullptr) {
      auto it = embedded_->glyphs_by_code.find(static_cast<std::uint16_t>(c));
      if (it == embedded_->glyphs_by_code.end()) return {nullptr, 0.0f};
      const ShapeRecords& r = it->second.shape.records;
      return {r.empty() ? nullptr : &r, it->second.advance};
    }
    const DeviceGlyph& g = device_->glyph(c);
    return {g.outline.empty() ? nullptr : &g.outline, g.advance};
  }

 private:
  const LayoutFont* embedded_;
  DeviceFace* device_;
  std::uint16_t font_id_;
};

bool is_break(char32_t c) { return c == kLineFeed || c == kReturn; }

GlyphSource source_for(TextLayout& layout, const TextCharacter& text, const std::u32string& chars) {
  if (text.edit->use_outlines && text.font_id) {
    auto it = layout.fonts.find(*text.font_id);
    if (it != layout.fonts.end() && !it->second.glyph_list.empty()) return GlyphSource(&it->second, *text.font_id, nullptr);
  }
  if (!layout.device_fonts) layout.device_fonts = std::make_unique<DeviceFonts>();
  std::u32string shown;
  for (char32_t c : chars) {
    if (!is_break(c) && c != kSpace && shown.find(c) == std::u32string::npos) shown.push_back(c);
  }
  return GlyphSource(nullptr, text.font_id.value_or(0), layout.device_fonts->face_for(shown));
}

// One line of the laid-out text: characters [begin, end) of the text.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool first = false;  // the first line of its paragraph: indented
};

class Breaker {
 public:
  Breaker(const std::u32string& chars, const GlyphSource& source, float scale, float width, float indent,
          bool wrap)
      : chars_(chars), source_(source), scale_(scale), width_(width), indent_(indent), wrap_(wrap && width > 0) {}

  float advance(std::size_t i) const { return source_.glyph(chars_[i]).second * scale_; }

  // The width of [begin, end) without its trailing spaces.
  float width_of(std::size_t begin, std::size_t end) const {
    while (end > begin && chars_[end - 1] == kSpace) --end;
    float w = 0.0f;
    for (std::size_t i = begin; i < end; ++i) w += advance(i);
    return w;
  }

  std::vector<Line> lines() const {
    std::vector<Line> out;
    std::size_t p = 0;
    while (p <= chars_.size()) {
      std::size_t q = p;
      while (q < chars_.size() && !is_break(chars_[q])) ++q;
      paragraph(p, q, out);
      if (q >= chars_.size()) break;
      // "\r\n" is one break.
      p = q + (chars_[q] == kReturn && q + 1 < chars_.size() && chars_[q + 1] == kLineFeed ? 2 : 1);
    }
    return out;
  }

 private:
  // Greedy filling: a line breaks after the last space run that fits, or
  // inside a word longer than the whole line.
  void paragraph(std::size_t begin, std::size_t end, std::vector<Line>& out) const {
    std::size_t start = begin;
    bool first = true;
    float x = indent_;
    std::size_t after_space = begin;  // where the line may break: after a space run
    for (std::size_t i = begin; i < end; ++i) {
      const float a = advance(i);
      if (wrap_ && chars_[i] != kSpace && x + a > width_ && i > start) {
        const std::size_t cut = after_space > start ? after_space : i;
        out.push_back({start, cut, first});
        first = false;
        start = cut;
        x = 0.0f;
        for (std::size_t k = start; k < i; ++k) x += advance(k);
        after_space = start;
      }
      x += a;
      if (chars_[i] == kSpace) after_space = i + 1;
    }
    out.push_back({start, end, first});
  }

  const std::u32string& chars_;
  const GlyphSource& source_;
  float scale_;
  float width_;
  float indent_;
  bool wrap_;
};

}  // namespace

bool edit_text_glyphs(TextLayout& layout, const TextCharacter& text, std::vector<PlacedGlyph>& out) {
  if (!text.edit || text.glyph_indices.empty()) return false;
  const EditTextFacts& e = *text.edit;
  const std::u32string chars(text.glyph_indices.begin(), text.glyph_indices.end());
  const GlyphSource source = source_for(layout, text, chars);
  if (!source.usable()) return false;

  // A text without a font of its own is shown at 12 pixels.
  const float height = e.font_height > 0 ? static_cast<float>(e.font_height) : kDefaultHeightTwips;
  const float scale = height / kFontUnitsPerEm;
  const float ascent = source.ascent() * scale;
  const float line_height = ascent + source.descent() * scale + static_cast<float>(e.leading);
  const float left = static_cast<float>(e.x_min) + kGutterTwips + static_cast<float>(e.left_margin);
  const float width = static_cast<float>(e.x_max) - kGutterTwips - static_cast<float>(e.right_margin) - left;
  const float indent = static_cast<float>(e.indent);
  const render::ColorF color{text.color.r / 255.0f, text.color.g / 255.0f, text.color.b / 255.0f,
                             text.color.a / 255.0f};

  const Breaker breaker(chars, source, scale, width, indent, e.word_wrap);
  const std::vector<Line> lines = breaker.lines();
  const float descent = source.descent() * scale;
  bool overflows = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Line& line = lines[k];
    const float baseline = static_cast<float>(e.y_min) + kGutterTwips + ascent + static_cast<float>(k) * line_height;
    if (baseline - ascent > static_cast<float>(e.y_max)) {
      overflows = true;
      break;
    }
    const float used = (line.first ? indent : 0.0f) + breaker.width_of(line.begin, line.end);
    overflows = overflows || used > width + kGutterTwips || baseline + descent > static_cast<float>(e.y_max);
    float x = left + (line.first ? indent : 0.0f);
    if (e.align == TextAlign::Right) x += width - used;
    if (e.align == TextAlign::Center) x += (width - used) / 2.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const auto [outline, advance] = source.glyph(chars[i]);
      if (outline != nullptr) out.push_back({outline, color, scale, x, baseline, source.font_id()});
      x += advance * scale;
    }
  }
  return overflows;
}

}  // namespace vorlux::engine
