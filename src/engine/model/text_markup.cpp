/*
 * Turns the HTML of an edit text into plain text, or into runs of equally formatted text, in one
 * left-to-right pass over the bytes. In the formatted case each tag is read as a Tag: opening tags
 * push a format derived from the enclosing one onto a stack, closing tags pop it, and every shown
 * character goes to a SegmentWriter with the format on top. Nothing is reported as an error: a tag
 * that is unknown is skipped, and a "<" that opens no tag stays as text.
 */
#include "engine/model/text_markup.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vorlux::engine {
namespace {

// Matched with exact letter case and the semicolon, so "&LT;" and "&nbsp;" stay as written.
constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {{
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&amp;", '&'},
    {"&quot;", '"'},
    {"&apos;", '\''},
}};

constexpr std::int32_t kTwipsPerPixel = 20;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The entity at html[i] ("&"), its character and length; length 0 for none.
std::pair<char, std::size_t> entity_at(std::string_view html, std::size_t i) {
  for (const auto& [name, ch] : kEntities) {
    // substr shortens itself at the end of the text, so a cut-off "&am" simply fails to match.
    if (html.substr(i, name.size()) == name) return {ch, name.size()};
  }
  return {'\0', 0};
}

// One markup tag: its name (lower case), whether it closes, its attributes.
class Tag {
 public:
  // Takes the text between "<" and ">": for "FONT size='12'" the name becomes "font" and rest_ is
  // " size='12'". A slash also ends the name, so "br/" reads as "br". Both views point into the
  // caller's text, which must outlive the Tag.
  explicit Tag(std::string_view body) : body_(body) {
    std::size_t i = 0;
    if (i < body_.size() && body_[i] == '/') {
      closing_ = true;
      ++i;
    }
    while (i < body_.size() && body_[i] != ' ' && body_[i] != '/' && body_[i] != '\t' && body_[i] != '\n' &&
           body_[i] != '\r') {
      name_.push_back(lower(body_[i]));
      ++i;
    }
    rest_ = body_.substr(i);
  }

  const std::string& name() const { return name_; }
  bool closing() const { return closing_; }

  // The attribute's value, quoted with " or ' or bare, entities decoded;
  // none when the tag lacks it.
  std::optional<std::string> attribute(std::string_view key) const {
    std::size_t i = 0;
    while (i < rest_.size()) {
      while (i < rest_.size() && (rest_[i] == ' ' || rest_[i] == '\t' || rest_[i] == '\n' || rest_[i] == '\r' ||
                                  rest_[i] == '/')) {
        ++i;
      }
      const std::size_t k0 = i;
      while (i < rest_.size() && rest_[i] != '=' && rest_[i] != ' ') ++i;
      const std::string_view k = rest_.substr(k0, i - k0);
      // A word without "=" carries no value and is passed over: in "nowrap size=3" the search goes
      // on to size.
      if (i >= rest_.size() || rest_[i] != '=') {
        if (k.empty()) ++i;
        continue;
      }
      ++i;
      std::string_view v;
      if (i < rest_.size() && (rest_[i] == '"' || rest_[i] == '\'')) {
        const char q = rest_[i];
        const std::size_t end = rest_.find(q, i + 1);
        // Without a closing quote the value runs to the end of the tag.
        const std::size_t stop = end == std::string_view::npos ? rest_.size() : end;
        v = rest_.substr(i + 1, stop - i - 1);
        i = stop + 1;
      } else {
        const std::size_t v0 = i;
        while (i < rest_.size() && rest_[i] != ' ') ++i;
        v = rest_.substr(v0, i - v0);
      }
      // Letter case is ignored and the first attribute of that name wins.
      if (same_word(k, key)) return strip_html_markup(v);
    }
    return std::nullopt;
  }

 private:
  std::string_view body_;
  std::string_view rest_;
  std::string name_;
  bool closing_ = false;
};

// Reads the leading number and ignores what follows, so "12px" gives 12. from_chars refuses a
// leading plus, hence its removal; it accepts "inf" and "nan", hence the finite test.
std::optional<double> number_of(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p == s.data() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Needs exactly six hex digits after the optional "#": "#ff8000" gives 255, 128, 0, while "#f80"
// and "12345g" give none. Alpha is always opaque.
std::optional<swf::Rgba> color_of(std::string_view s) {
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return swf::Rgba{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 255};
}

// Limits the value before the cast, because converting a double outside the integer's range is
// undefined. 12.5 pixels become 250 twips; the limit of 1e6 twips is 50000 pixels.
std::int32_t clamp_twips(double pixels) {
  const double t = std::round(pixels * kTwipsPerPixel);
  return static_cast<std::int32_t>(t < -1e6 ? -1e6 : t > 1e6 ? 1e6 : t);
}

// The format inside a <font> tag opened in `outer`.
TextFormat font_format(const Tag& tag, const TextFormat& outer) {
  TextFormat f = outer;
  if (auto face = tag.attribute("face")) f.face = *face;
  if (auto size = tag.attribute("size")) {
    if (auto v = number_of(*size)) {
      // The sign is looked up in the raw text because number_of drops the plus. Inside a font of
      // 240 twips, "+2" gives 240 / 20 + 2 = 14 pixels, stored as 280 twips; a bare "2" gives 40.
      const bool relative = !size->empty() && (size->front() == '+' || size->front() == '-');
      // A relative size needs a base: without one it counts from 12 pixels.
      const double base = relative ? (outer.size > 0 ? outer.size / double(kTwipsPerPixel) : 12.0) : 0.0;
      const double pixels = base + *v;
      // A result of zero or less, such as "-12" inside 12 pixels, keeps the outer size.
      if (pixels > 0) f.size = static_cast<std::uint32_t>(clamp_twips(pixels));
    }
  }
  if (auto color = tag.attribute("color")) {
    if (auto c = color_of(*color)) f.color = c;
  }
  if (auto spacing = tag.attribute("letterSpacing")) {
    if (auto v = number_of(*spacing)) f.letter_spacing = clamp_twips(*v);
  }
  // Any other value turns kerning off; only a missing attribute inherits it.
  if (auto kerning = tag.attribute("kerning")) f.kerning = *kerning == "1" || same_word(*kerning, "true");
  return f;
}

std::optional<TextAlign> align_of(std::string_view s) {
  if (same_word(s, "left")) return TextAlign::Left;
  if (same_word(s, "right")) return TextAlign::Right;
  if (same_word(s, "center")) return TextAlign::Center;
  if (same_word(s, "justify")) return TextAlign::Justify;
  return std::nullopt;
}

// Builds the segments: text goes into the current segment while the format
// stays; a change of format starts a new one.
class SegmentWriter {
 public:
  void put(char c, const TextFormat& f) {
    // Compares with the last segment only, so a format that returns after another one starts a new
    // segment.
    if (out_.empty() || !(out_.back().format == f)) out_.push_back({{}, f});
    out_.back().text.push_back(c);
  }
  // Trims across segments: "a\n" followed by a bold "\n" leaves the single segment "a". The vector
  // is moved out, so this is the last call on a writer.
  std::vector<HtmlSegment> finish() {
    // Line feeds that end the text show nothing.
    while (!out_.empty()) {
      std::string& t = out_.back().text;
      while (!t.empty() && t.back() == '\n') t.pop_back();
      if (!t.empty()) break;
      out_.pop_back();
    }
    return std::move(out_);
  }

 private:
  std::vector<HtmlSegment> out_;
};

// Holds the complete format, not just the tag's change, so popping an entry is enough to restore
// the enclosing format.
struct Open {
  std::string name;
  TextFormat format;  // the format inside the tag
};

}  // namespace

std::string strip_html_markup(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t close = html.find('>', i + 1);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    } else if (c == '&') {
      // A decoded character is not examined again: "&amp;lt;" gives "&lt;", not "<".
      if (const auto [ch, n] = entity_at(html, i); n > 0) {
        out.push_back(ch);
        i += n;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::vector<HtmlSegment> parse_html_text(std::string_view html) {
  SegmentWriter out;
  std::vector<Open> open;
  const TextFormat plain;
  auto current = [&]() -> const TextFormat& { return open.empty() ? plain : open.back().format; };
  // Closes the innermost open tag of this name and those inside it; a
  // closing tag that matches none is dropped.
  auto close = [&](const std::string& name) {
    // Searches from the innermost tag outwards: in "<b><i>x</b>" the closing tag ends the italic
    // as well.
    for (std::size_t k = open.size(); k > 0; --k) {
      if (open[k - 1].name == name) {
        open.resize(k - 1);
        return true;
      }
    }
    return false;
  };
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t end = html.find('>', i + 1);
      if (end != std::string_view::npos) {
        const Tag tag(html.substr(i + 1, end - i - 1));
        i = end + 1;
        const std::string& name = tag.name();
        // Tested before closing tags, so "</br>" breaks the line too and a break never enters the
        // stack.
        if (name == "br") {
          out.put('\n', current());
        } else if (tag.closing()) {
          // The paragraph's line feed keeps the paragraph's format.
          const TextFormat inside = current();
          // The format had to be copied first, since close destroys the stack entry that current()
          // refers to. A "</p>" without an open paragraph adds no line feed.
          if (close(name) && name == "p") out.put('\n', inside);
        } else if (name == "p") {
          TextFormat f = current();
          if (auto a = tag.attribute("align")) f.align = align_of(*a);
          open.push_back({name, f});
        } else if (name == "font") {
          open.push_back({name, font_format(tag, current())});
        } else if (name == "b" || name == "i") {
          TextFormat f = current();
          (name == "b" ? f.bold : f.italic) = true;
          open.push_back({name, f});
        } else if (name == "u" || name == "textformat" || name == "li" || name == "span" || name == "a") {
          // Kept for their nesting; their own formats are not drawn.
          open.push_back({name, current()});
        }
        continue;
      }
    } else if (c == '&') {
      if (const auto [ch, n] = entity_at(html, i); n > 0) {
        out.put(ch, current());
        i += n;
        continue;
      }
    }
    out.put(c, current());
    ++i;
  }
  return out.finish();
}

std::string html_shown_text(std::string_view html) {
  std::string out;
  // Goes through the full parse so that breaks and paragraph ends appear as line feeds, which
  // strip_html_markup does not add.
  for (const HtmlSegment& s : parse_html_text(html)) out += s.text;
  return out;
}

}  // namespace vorlux::engine
