// Edit texts laid out inside their bounds, in their embedded fonts or in a
// device font; HTML texts in the formats of their runs.
#include <algorithm>
#include <cmath>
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

// Where a format's glyphs come from: an embedded font, or a device face.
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

  // The kerning between two characters in font units (embedded fonts only).
  float kerning(char32_t left, char32_t right) const {
    if (embedded_ == nullptr || embedded_->kerning.empty()) return 0.0f;
    const auto k = kerning_of(*embedded_, static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(right));
    return k ? static_cast<float>(*k) : 0.0f;
  }

 private:
  const LayoutFont* embedded_;
  DeviceFace* device_;
  std::uint16_t font_id_;
};

bool is_break(char32_t c) { return c == kLineFeed || c == kReturn; }

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// One format resolved: its glyphs, size and paint.
struct Style {
  GlyphSource source;
  float scale = 0.0f;    // twips per font unit
  float spacing = 0.0f;  // twips after every character
  render::ColorF color;
  TextAlign align = TextAlign::Left;
  bool kerning = false;
  float ascent() const { return source.ascent() * scale; }
  float descent() const { return source.descent() * scale; }
};

struct Char {
  char32_t code = 0;
  const ShapeRecords* outline = nullptr;
  float advance = 0.0f;  // twips to the next character: spacing and kerning included
  std::uint32_t style = 0;
};

// One line of the laid-out text: characters [begin, end) of the text.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool first = false;  // the first line of its paragraph: indented
  bool last = false;   // the last line of its paragraph: never justified
};

}  // namespace

struct EditTextScratch {
  std::vector<Style> styles;
  std::vector<Char> chars;
  std::vector<Line> lines;
  std::u32string shown;  // the distinct characters a device face must show
};

TextLayout::TextLayout() = default;
TextLayout::~TextLayout() = default;
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

namespace {

// The embedded font of a format: the edit text's own font, or for an HTML
// run the first font (by id) of the run's face (the text's font's name when
// it names none) and its bold and italic, else the first of that face.
std::pair<const LayoutFont*, std::uint16_t> embedded_font(const TextLayout& layout, const TextCharacter& text,
                                                          const TextFormat* format) {
  if (!text.edit->use_outlines) return {nullptr, 0};
  const LayoutFont* base = nullptr;
  if (text.font_id) {
    auto it = layout.fonts.find(*text.font_id);
    if (it != layout.fonts.end() && !it->second.glyph_list.empty()) base = &it->second;
  }
  std::pair<const LayoutFont*, std::uint16_t> own{base, base ? *text.font_id : 0};
  if (format == nullptr) return own;
  const std::string_view face = !format->face.empty() ? std::string_view(format->face)
                                : base != nullptr     ? std::string_view(base->name)
                                                      : std::string_view();
  if (face.empty()) return own;
  std::pair<const LayoutFont*, std::uint16_t> by_name{nullptr, 0};
  for (const auto& [id, font] : layout.fonts) {
    if (font.glyph_list.empty() || !same_name(font.name, face)) continue;
    if (font.bold == format->bold && font.italic == format->italic) return {&font, id};
    if (by_name.first == nullptr) by_name = {&font, id};
  }
  if (by_name.first != nullptr && !format->face.empty()) return by_name;
  return own;
}

render::ColorF color_of(swf::Rgba c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

// The styles of the text's formats (one for a plain text) and its
// characters; false when some format has no glyph source at all.
bool resolve(TextLayout& layout, const TextCharacter& text, EditTextScratch& s) {
  const EditTextFacts& e = *text.edit;
  const std::size_t n = text.glyph_indices.size();
  s.styles.clear();
  s.chars.clear();
  DeviceFace* device = nullptr;
  bool device_sought = false;
  const std::size_t runs = e.formats.empty() ? 1 : e.formats.size();
  for (std::size_t r = 0; r < runs; ++r) {
    const TextFormat* f = e.formats.empty() ? nullptr : &e.formats[r].format;
    auto [font, font_id] = embedded_font(layout, text, f);
    if (font == nullptr && !device_sought) {
      device_sought = true;
      if (!layout.device_fonts) layout.device_fonts = std::make_unique<DeviceFonts>();
      s.shown.clear();
      for (std::uint16_t v : text.glyph_indices) {
        const char32_t c = v;
        if (!is_break(c) && c != kSpace && s.shown.find(c) == std::u32string::npos) s.shown.push_back(c);
      }
      device = layout.device_fonts->face_for(s.shown);
    }
    const GlyphSource source(font, font != nullptr ? font_id : text.font_id.value_or(0),
                             font != nullptr ? nullptr : device);
    if (!source.usable()) return false;
    const float height = f != nullptr && f->size > 0 ? static_cast<float>(f->size)
                         : e.font_height > 0         ? static_cast<float>(e.font_height)
                                                     : kDefaultHeightTwips;
    swf::Rgba c = text.color;
    if (f != nullptr && f->color) c = {f->color->r, f->color->g, f->color->b, text.color.a};
    s.styles.push_back(Style{source, height / kFontUnitsPerEm,
                             f != nullptr ? static_cast<float>(f->letter_spacing) : 0.0f, color_of(c),
                             f != nullptr && f->align ? *f->align : e.align, f != nullptr && f->kerning});
  }
  std::uint32_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (!e.formats.empty() && run + 1 < e.formats.size() && i >= e.formats[run].end) ++run;
    const Style& st = s.styles[run];
    const char32_t c = text.glyph_indices[i];
    const auto [outline, advance] = st.source.glyph(c);
    float a = advance * st.scale + st.spacing;
    // Kerning pairs within one format.
    if (st.kerning && i + 1 < n && (e.formats.empty() || i + 1 < e.formats[run].end)) {
      a += st.source.kerning(c, text.glyph_indices[i + 1]) * st.scale;
    }
    // Text is laid out in whole twips: each advance is cut to a twip, so the
    // fractions of a long line do not add up to a pixel or two.
    s.chars.push_back({c, outline, std::floor(a), run});
  }
  return true;
}

// Greedy filling: a line breaks after the last space run that fits, or
// inside a word longer than the whole line.
class Breaker {
 public:
  Breaker(const std::vector<Char>& chars, float width, float indent, bool wrap)
      : chars_(chars), width_(width), indent_(indent), wrap_(wrap && width > 0) {}

  // The width of [begin, end) without its trailing spaces.
  float width_of(std::size_t begin, std::size_t end) const {
    end = trimmed(begin, end);
    float w = 0.0f;
    for (std::size_t i = begin; i < end; ++i) w += chars_[i].advance;
    return w;
  }

  std::size_t trimmed(std::size_t begin, std::size_t end) const {
    while (end > begin && chars_[end - 1].code == kSpace) --end;
    return end;
  }

  void lines(std::vector<Line>& out) const {
    out.clear();
    std::size_t p = 0;
    while (p <= chars_.size()) {
      std::size_t q = p;
      while (q < chars_.size() && !is_break(chars_[q].code)) ++q;
      paragraph(p, q, out);
      if (q >= chars_.size()) break;
      // "\r\n" is one break.
      p = q + (chars_[q].code == kReturn && q + 1 < chars_.size() && chars_[q + 1].code == kLineFeed ? 2 : 1);
    }
  }

 private:
  void paragraph(std::size_t begin, std::size_t end, std::vector<Line>& out) const {
    std::size_t start = begin;
    bool first = true;
    float x = indent_;
    std::size_t after_space = begin;  // where the line may break: after a space run
    for (std::size_t i = begin; i < end; ++i) {
      const float a = chars_[i].advance;
      if (wrap_ && chars_[i].code != kSpace && x + a > width_ && i > start) {
        const std::size_t cut = after_space > start ? after_space : i;
        out.push_back({start, cut, first, false});
        first = false;
        start = cut;
        x = 0.0f;
        for (std::size_t k = start; k < i; ++k) x += chars_[k].advance;
        after_space = start;
      }
      x += a;
      if (chars_[i].code == kSpace) after_space = i + 1;
    }
    out.push_back({start, end, first, true});
  }

  const std::vector<Char>& chars_;
  float width_;
  float indent_;
  bool wrap_;
};

// The tallest ascent and descent of a line's characters; an empty line has
// those of the break that ends it (or of the character before it).
std::pair<float, float> line_metrics(const EditTextScratch& s, const Line& line) {
  if (line.begin == line.end) {
    const std::size_t k = line.begin < s.chars.size() ? line.begin : line.begin - 1;
    const Style& st = s.styles[k < s.chars.size() ? s.chars[k].style : 0];
    return {st.ascent(), st.descent()};
  }
  float ascent = 0.0f, descent = 0.0f;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    const Style& st = s.styles[s.chars[i].style];
    ascent = std::max(ascent, st.ascent());
    descent = std::max(descent, st.descent());
  }
  return {ascent, descent};
}

}  // namespace

bool edit_text_glyphs(TextLayout& layout, const TextCharacter& text, std::vector<PlacedGlyph>& out) {
  if (!text.edit || text.glyph_indices.empty()) return false;
  if (!layout.edit_scratch) layout.edit_scratch = std::make_unique<EditTextScratch>();
  EditTextScratch& s = *layout.edit_scratch;
  if (!resolve(layout, text, s)) return false;
  const EditTextFacts& e = *text.edit;

  const float left = static_cast<float>(e.x_min) + kGutterTwips + static_cast<float>(e.left_margin);
  const float width = static_cast<float>(e.x_max) - kGutterTwips - static_cast<float>(e.right_margin) - left;
  const float indent = static_cast<float>(e.indent);
  const float bottom = static_cast<float>(e.y_max);

  const Breaker breaker(s.chars, width, indent, e.word_wrap);
  breaker.lines(s.lines);
  bool overflows = false;
  float top = static_cast<float>(e.y_min) + kGutterTwips;
  for (const Line& line : s.lines) {
    if (top > bottom) {
      overflows = true;
      break;
    }
    const auto [ascent, descent] = line_metrics(s, line);
    const float baseline = top + ascent;
    const float used = (line.first ? indent : 0.0f) + breaker.width_of(line.begin, line.end);
    overflows = overflows || used > width + kGutterTwips || baseline + descent > bottom;
    const std::size_t lead = line.begin < s.chars.size() ? line.begin : s.chars.size() - 1;
    const TextAlign align = s.styles[s.chars[lead].style].align;
    float x = left + (line.first ? indent : 0.0f);
    if (align == TextAlign::Right) x += width - used;
    if (align == TextAlign::Center) x += (width - used) / 2.0f;
    // Justified lines but the last of a paragraph widen their inner spaces.
    float stretch = 0.0f;
    const std::size_t shown_end = breaker.trimmed(line.begin, line.end);
    if (align == TextAlign::Justify && !line.last && width > used) {
      std::size_t spaces = 0;
      for (std::size_t i = line.begin; i < shown_end; ++i) spaces += s.chars[i].code == kSpace;
      if (spaces > 0) stretch = (width - used) / static_cast<float>(spaces);
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Char& c = s.chars[i];
      const Style& st = s.styles[c.style];
      if (c.outline != nullptr) out.push_back({c.outline, st.color, st.scale, x, baseline, st.source.font_id()});
      x += c.advance + (c.code == kSpace && i < shown_end ? stretch : 0.0f);
    }
    top = baseline + descent + static_cast<float>(e.leading);
  }
  return overflows;
}

}  // namespace vorlux::engine
