// The movie model's characters as the tessellation reads them.
#pragma once

#include "engine/model/movie.h"
#include "engine/render/morph.h"
#include "engine/render/paint.h"
#include "engine/render/shape_input.h"

namespace vorlux::engine {

// A view of the shape's records and styles; valid while the shape lives.
inline render::ShapeInput shape_view(const ShapeCharacter& shape) {
  return render::ShapeInput{shape.id, shape.records, shape.fill_styles, shape.non_zero_winding, shape.line_styles};
}

// A morph shape's end; empty for other shapes.
inline render::MorphEnd morph_end(const ShapeCharacter& shape) {
  return render::MorphEnd{shape.end_records, shape.end_fill_styles, shape.end_line_styles};
}

// The bitmaps of a movie's dictionary, for bitmap fills.
class DictionaryBitmaps final : public render::BitmapSource {
 public:
  explicit DictionaryBitmaps(const std::map<std::uint16_t, Character>& dictionary) : dictionary_(dictionary) {}
  std::optional<render::BitmapView> find(std::uint16_t id) const override {
    const auto it = dictionary_.find(id);
    if (it == dictionary_.end()) return std::nullopt;
    const auto* bitmap = std::get_if<BitmapCharacter>(&it->second);
    if (bitmap == nullptr || !bitmap->rgba) return std::nullopt;
    return render::BitmapView{bitmap->rgba, bitmap->width, bitmap->height};
  }

 private:
  const std::map<std::uint16_t, Character>& dictionary_;
};

inline render::TextBounds text_bounds(const TextCharacter& text) {
  return render::TextBounds{text.bounds.x, text.bounds.y, text.bounds.width, text.bounds.height};
}

}  // namespace vorlux::engine
