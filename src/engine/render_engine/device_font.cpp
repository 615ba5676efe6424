/*
 * Picks a font file for a set of characters, opens it with FreeType and converts glyphs to shape
 * records on demand. face_for tries the candidate files in order and remembers both the opened
 * faces and the choice for each character string. A face's glyph() has FreeType walk the outline
 * through the on_* callbacks, which pass each segment to an OutlineWriter that appends to the
 * cached glyph. The library handle is created by the first face_for call and must outlive the
 * faces.
 */
#include "engine/render_engine/device_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>

#include "core/log.h"
#include "platform/fonts/font_lookup.h"

namespace vorlux::engine {
namespace {

constexpr const char* kTarget = "vorlux_lib::engine::text_layout";
constexpr double kEm = 1024.0;

// Writes a FreeType outline as shape records: absolute points rounded to
// whole units, emitted as differences so rounding never adds up.
class OutlineWriter {
 public:
  OutlineWriter(double scale, ShapeRecords& out) : scale_(scale), out_(out) {}

  // Moves are stored as absolute positions, unlike the edges. The fill style is set on the first
  // record alone and stays in force for the later contours.
  void move(const FT_Vector& p) {
    const Point q = at(p);
    swf::StyleChange s;
    s.move_x = q.x;
    s.move_y = q.y;
    if (out_.empty()) s.fill_style1 = 1;
    out_.emplace_back(std::move(s));
    pen_ = q;
  }
  void line(const FT_Vector& p) {
    const Point q = at(p);
    // A line that rounds to no length is dropped; the pen is already at its end, so the next edge
    // still starts correctly.
    if (q.x == pen_.x && q.y == pen_.y) return;
    out_.emplace_back(swf::StraightEdge{q.x - pen_.x, q.y - pen_.y});
    pen_ = q;
  }
  void conic(const FT_Vector& c, const FT_Vector& p) {
    const Point k = at(c), q = at(p);
    out_.emplace_back(swf::CurvedEdge{k.x - pen_.x, k.y - pen_.y, q.x - k.x, q.y - k.y});
    pen_ = q;
  }
  // A cubic as two quadratics, split at its middle.
  void cubic(const FT_Vector& c1, const FT_Vector& c2, const FT_Vector& p) {
    // The start comes from last_, in unrounded font units with y up, because pen_ is already
    // scaled, rounded and flipped.
    const double x0 = last_.x, y0 = last_.y;
    const double x1 = double(c1.x), y1 = double(c1.y), x2 = double(c2.x), y2 = double(c2.y);
    const double x3 = double(p.x), y3 = double(p.y);
    // For x values 0, 0, 80, 80 the middle is (240 + 80) / 8 = 40, and the control points below
    // come to 5 and 75.
    const double mx = (x0 + 3 * x1 + 3 * x2 + x3) / 8, my = (y0 + 3 * y1 + 3 * y2 + y3) / 8;
    // Each half's quadratic control point is (3 (A1 + A2) - (A0 + A3)) / 4
    // of that half's cubic points A0..A3.
    const double q1x = (3 * (x0 + x1) / 2 + 3 * (x0 + 2 * x1 + x2) / 4 - x0 - mx) / 4;
    const double q1y = (3 * (y0 + y1) / 2 + 3 * (y0 + 2 * y1 + y2) / 4 - y0 - my) / 4;
    const double q2x = (3 * (x1 + 2 * x2 + x3) / 4 + 3 * (x2 + x3) / 2 - mx - x3) / 4;
    const double q2y = (3 * (y1 + 2 * y2 + y3) / 4 + 3 * (y2 + y3) / 2 - my - y3) / 4;
    conic(FT_Vector{FT_Pos(q1x), FT_Pos(q1y)}, FT_Vector{FT_Pos(mx), FT_Pos(my)});
    conic(FT_Vector{FT_Pos(q2x), FT_Pos(q2y)}, p);
  }
  void remember(const FT_Vector& p) { last_ = p; }

 private:
  struct Point {
    std::int32_t x = 0, y = 0;
  };
  // Font outlines have y up and the records y down, hence the minus. With 2048 units per em the
  // scale is 0.5, so (301, 700) becomes (151, -350).
  Point at(const FT_Vector& p) const {
    return {static_cast<std::int32_t>(std::lround(double(p.x) * scale_)),
            static_cast<std::int32_t>(std::lround(-double(p.y) * scale_))};
  }
  double scale_;
  ShapeRecords& out_;
  Point pen_;
  FT_Vector last_{0, 0};
};

int on_move(const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWriter*>(user);
  w->move(*to);
  w->remember(*to);
  return 0;
}
int on_line(const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWriter*>(user);
  w->line(*to);
  w->remember(*to);
  return 0;
}
int on_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWriter*>(user);
  w->conic(*control, *to);
  w->remember(*to);
  return 0;
}
// remember() must follow the drawing call, since cubic() still needs the previous segment's end.
// Returning 0 lets FreeType go on; another value would stop the walk.
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWriter*>(user);
  w->cubic(*c1, *c2, *to);
  w->remember(*to);
  return 0;
}

class FreeTypeFace final : public DeviceFace {
 public:
  // Takes ownership of the face, which the destructor releases. A face that reports no em size is
  // treated as having 2048 units, which avoids a division by zero.
  explicit FreeTypeFace(FT_Face face)
      : face_(face), scale_(kEm / (face->units_per_EM > 0 ? face->units_per_EM : 2048)) {}
  ~FreeTypeFace() override { FT_Done_Face(face_); }

  const DeviceGlyph& glyph(char32_t c) override {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    // The entry is made before loading, so a glyph that fails to load is cached as blank with no
    // advance and not tried again. References to unordered_map elements survive rehashing, so
    // glyphs handed out earlier stay valid.
    DeviceGlyph& g = glyphs_[c];
    const FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(c));
    // Unscaled loading gives outline and advance in font units, so no character size has to be set
    // on the face first.
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return g;
    const FT_GlyphSlot slot = face_->glyph;
    g.advance = static_cast<float>(double(slot->advance.x) * scale_);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
      const FT_Outline_Funcs funcs{on_move, on_line, on_conic, on_cubic, 0, 0};
      OutlineWriter writer(scale_, g.outline);
      // A walk that fails midway leaves a partial outline, which is discarded; the advance is
      // kept, so the text after it keeps its place.
      if (FT_Outline_Decompose(&slot->outline, &funcs, &writer) != 0) g.outline.clear();
    }
    return g;
  }
  float ascent() const override { return static_cast<float>(double(face_->ascender) * scale_); }
  // FreeType gives the descender as negative below the baseline; the sign is turned to make it a
  // distance.
  float descent() const override { return static_cast<float>(-double(face_->descender) * scale_); }

 private:
  FT_Face face_;
  double scale_;
  std::unordered_map<char32_t, DeviceGlyph> glyphs_;
};

}  // namespace

struct DeviceFonts::State {
  FT_Library library = nullptr;
  std::map<std::filesystem::path, std::unique_ptr<FreeTypeFace>> faces;  // null: failed to load
  std::map<std::u32string, DeviceFace*> chosen;                          // per character set
};

DeviceFonts::DeviceFonts() : state_(std::make_unique<State>()) {}

// Faces are released before the library, because FT_Done_FreeType destroys faces still open and
// their own destructors would then release them again.
DeviceFonts::~DeviceFonts() {
  state_->chosen.clear();
  state_->faces.clear();
  if (state_->library != nullptr) FT_Done_FreeType(state_->library);
}

// The key is the string as given, so the same characters in another order are looked up anew,
// though files already opened are reused from `faces`.
DeviceFace* DeviceFonts::face_for(std::u32string_view chars) {
  std::u32string key(chars);
  auto chosen = state_->chosen.find(key);
  if (chosen != state_->chosen.end()) return chosen->second;
  if (state_->library == nullptr && FT_Init_FreeType(&state_->library) != 0) {
    state_->library = nullptr;
    VX_LOG_WARN(kTarget, "[TextLayout] FreeType could not start; device-font text is not drawn");
    // Null is remembered for this string only; a different one tries to start FreeType again.
    return state_->chosen[key] = nullptr;
  }
  DeviceFace* found = nullptr;
  for (const std::filesystem::path& file : platform::font_files_for_text(chars)) {
    auto it = state_->faces.find(file);
    if (it == state_->faces.end()) {
      FT_Face face = nullptr;
      std::unique_ptr<FreeTypeFace> loaded;
      if (FT_New_Face(state_->library, file.c_str(), 0, &face) == 0) {
        // Bitmap-only faces have no outlines to convert, so they are closed here and count as
        // failed.
        if (FT_IS_SCALABLE(face)) {
          loaded = std::make_unique<FreeTypeFace>(face);
        } else {
          FT_Done_Face(face);
        }
      }
      // A failed file is stored as null, so later searches skip it without opening it again.
      it = state_->faces.emplace(file, std::move(loaded)).first;
    }
    if (it->second) {
      found = it->second.get();
      break;
    }
  }
  if (found == nullptr) VX_LOG_WARN(kTarget, "[TextLayout] No device font found; device-font text is not drawn");
  // A null result is stored too, which limits the warning to once per string.
  return state_->chosen[key] = found;
}

}  // namespace vorlux::engine
