// The movie model's characters as the tessellation reads them.
#pragma once

#include "engine/model/movie.h"
#include "engine/render/shape_input.h"

namespace vorlux::engine {

// A view of the shape's records and fill styles; valid while the shape lives.
inline render::ShapeInput shape_view(const ShapeCharacter& shape) {
  return render::ShapeInput{shape.id, shape.records, shape.fill_styles, shape.non_zero_winding};
}

inline render::TextBounds text_bounds(const TextCharacter& text) {
  return render::TextBounds{text.bounds.x, text.bounds.y, text.bounds.width, text.bounds.height};
}

}  // namespace vorlux::engine
