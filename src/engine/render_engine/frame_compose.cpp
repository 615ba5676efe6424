// Frame composition: the prepared state of the engine turned into draw items
// (shapes, bitmaps, texts, sprites and button up-states) and drawn by the
// renderer over the background; video-based and JPEG-stream movies are drawn
// as their picture stretched over the frame.
#include <new>
#include <string>

#include "core/log.h"
#include "engine/render/tessellator.h"
#include "engine/render/transform.h"
#include "engine/render_engine/engine_log.h"
#include "engine/render_engine/shape_view.h"
#include "engine/render_engine/swf_render_engine.h"

namespace vorlux::engine {
namespace {

using render::DrawItem;

constexpr std::uint32_t kLoggedFrames = 5;
constexpr std::uint32_t kLoggedSummaryFrames = 3;
constexpr std::uint32_t kSummaryEvery = 50;
constexpr std::uint32_t kJpegLoggedEvery = 100;
constexpr std::uint32_t kFallbackWarnFrames = 10;

render::ColorF color_of(const swf::Rgba& c) {
  return render::ColorF{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

std::span<const std::uint8_t> pixels_of(const BitmapCharacter& b) {
  return b.rgba ? std::span<const std::uint8_t>(*b.rgba) : std::span<const std::uint8_t>();
}

// Composition of one frame: the engine's caches and the draw list it fills.
class Composer {
 public:
  Composer(RenderEngine& engine, std::uint32_t n, std::vector<DrawItem>& out)
      : engine_(engine), n_(n), out_(out), dictionary_(engine.movie->characters), bitmaps_(dictionary_) {}

  void root_item(const DisplayItem& item, const Matrix& matrix);
  void expand_sprite(const DisplayList& list, const Matrix& parent, std::uint32_t depth);

 private:
  const DisplayList* sprite_list(std::uint16_t id, DisplayList& scratch) const;
  void expand_button(const ButtonCharacter& button, const Matrix& m0);
  void append_text(const TextCharacter& text, const Matrix& m, bool with_rect_fallback, std::size_t& glyphs,
                   bool& fallback);
  // Appends the shape's items under the matrix and colour transform; false
  // when it gives none. `vertices` counts the vertices appended.
  bool append_shape(const ShapeCharacter& shape, const Matrix& m, const ColorTransform& cx,
                    std::optional<std::uint16_t> ratio, std::size_t& vertices, std::size_t& indices);

  RenderEngine& engine_;
  std::uint32_t n_;
  std::vector<DrawItem>& out_;
  const std::map<std::uint16_t, Character>& dictionary_;
  DictionaryBitmaps bitmaps_;
};

bool Composer::append_shape(const ShapeCharacter& shape, const Matrix& m, const ColorTransform& cx,
                            std::optional<std::uint16_t> ratio, std::size_t& vertices, std::size_t& indices) {
  const std::size_t first = out_.size();
  const bool drawn =
      shape.is_morph ? render::append_morph_items(engine_.mesh_cache, shape_view(shape), morph_end(shape),
                                                  ratio.value_or(0), m, &bitmaps_, out_)
                     : render::append_shape_items(engine_.mesh_cache, shape_view(shape), m, &bitmaps_, out_);
  if (!drawn) return false;
  vertices = indices = 0;
  for (std::size_t i = first; i < out_.size(); ++i) {
    out_[i].color_transform = cx;
    vertices += out_[i].mesh.vertices.size();
    indices += out_[i].mesh.indices.size();
  }
  return true;
}

const DisplayList* Composer::sprite_list(std::uint16_t id, DisplayList& scratch) const {
  auto it = engine_.sprite_display_lists.find(id);
  if (it != engine_.sprite_display_lists.end()) return &it->second;
  // No tracked list: the sprite's first frame.
  scratch.clear();
  auto c = dictionary_.find(id);
  if (c != dictionary_.end()) {
    if (const auto* sprite = std::get_if<SpriteCharacter>(&c->second); sprite && !sprite->frames.empty()) {
      apply_display_commands(scratch, sprite->frames.front());
    }
  }
  return &scratch;
}

void Composer::append_text(const TextCharacter& text, const Matrix& m, bool with_rect_fallback, std::size_t& glyphs,
                           bool& fallback) {
  fallback = false;
  glyphs = 0;
  if (auto runs = layout_text_runs(engine_.text_layout, text)) {
    std::vector<DrawItem> items = draw_text_glyphs(*runs, m);
    glyphs = items.size();
    for (DrawItem& d : items) out_.push_back(std::move(d));
    return;
  }
  if (!with_rect_fallback) return;
  fallback = true;
  if (auto mesh = render::text_bounds_rect(text_bounds(text), m))
    out_.push_back(DrawItem{std::move(*mesh), color_of(text.color)});
}

void Composer::expand_button(const ButtonCharacter& button, const Matrix& m0) {
  for (const ButtonPart& part : button.up_records) {
    auto c = dictionary_.find(part.character_id);
    if (c == dictionary_.end()) continue;
    const Matrix m = render::compose_matrix(m0, part.matrix);
    if (const auto* shape = std::get_if<ShapeCharacter>(&c->second)) {
      std::size_t vertices = 0, indices = 0;
      append_shape(*shape, m, part.color_transform, std::nullopt, vertices, indices);
    } else if (const auto* bitmap = std::get_if<BitmapCharacter>(&c->second)) {
      if (auto mesh = render::bitmap_quad(pixels_of(*bitmap), bitmap->width, bitmap->height, m)) {
        out_.push_back(DrawItem{std::move(*mesh), render::kWhite});
      }
    } else if (const auto* text = std::get_if<TextCharacter>(&c->second)) {
      std::size_t glyphs = 0;
      bool fallback = false;
      append_text(*text, m, false, glyphs, fallback);
    }
  }
}

void Composer::root_item(const DisplayItem& item, const Matrix& matrix) {
  auto c = dictionary_.find(item.character_id);
  if (c == dictionary_.end()) {
    if (n_ < kLoggedFrames) {
      VX_LOG_WARN(kEngineTarget, "  [DL] Character id={} (depth={}) NOT FOUND in dictionary", item.character_id,
                  item.depth);
    }
    return;
  }
  const Character& character = c->second;
  if (const auto* shape = std::get_if<ShapeCharacter>(&character)) {
    std::size_t vertices = 0, indices = 0;
    if (!append_shape(*shape, matrix, item.color_transform, item.ratio, vertices, indices)) return;
    if (n_ == 0) {
      VX_LOG_DEBUG(kEngineTarget, "  [DL] Shape id={} depth={}: {} verts", shape->id, item.depth, vertices);
    }
  } else if (const auto* sprite = std::get_if<SpriteCharacter>(&character)) {
    DisplayList scratch;
    const bool tracked = engine_.sprite_display_lists.contains(item.character_id);
    const DisplayList* list = sprite_list(item.character_id, scratch);
    if (n_ < kLoggedFrames) {
      if (tracked) {
        VX_LOG_DEBUG(kEngineTarget, "  [DL] Sprite id={} depth={} ({} items in DL), expanding via Scene Graph...",
                     sprite->id, item.depth, list->size());
      } else {
        VX_LOG_DEBUG(kEngineTarget, "  [DL] Sprite id={} depth={} (no tracked DL, using frame 0 fallback)", sprite->id,
                     item.depth);
      }
    }
    const std::size_t before = out_.size();
    expand_sprite(*list, matrix, 0);
    if (tracked && n_ < kLoggedFrames) {
      VX_LOG_DEBUG(kEngineTarget, "  [DL] Sprite id={} produced {} shapes", sprite->id, out_.size() - before);
    }
  } else if (const auto* bitmap = std::get_if<BitmapCharacter>(&character)) {
    const std::span<const std::uint8_t> px = pixels_of(*bitmap);
    const BitmapCacheKey key{bitmap_content_hash(px), bitmap->width, bitmap->height, bitmap->id};
    if (bitmap_cache_lookup(engine_.bitmap_cache, key, n_) != nullptr) {
      if (n_ < kLoggedFrames) {
        VX_LOG_DEBUG(kEngineTarget, "  [DL] Bitmap id={} depth={} ({}x{}) - CACHE HIT", bitmap->id, item.depth,
                     bitmap->width, bitmap->height);
      }
    } else {
      bitmap_cache_insert(engine_.bitmap_cache, key, std::vector<std::uint8_t>(px.begin(), px.end()), n_);
      if (n_ < kLoggedFrames) {
        VX_LOG_DEBUG(kEngineTarget, "  [DL] Bitmap id={} depth={} ({}x{}) - CACHE MISS, stored", bitmap->id, item.depth,
                     bitmap->width, bitmap->height);
      }
    }
    auto mesh = render::bitmap_quad(px, bitmap->width, bitmap->height, matrix);
    if (!mesh) return;
    if (n_ < kLoggedFrames) {
      VX_LOG_DEBUG(kEngineTarget, "  [DL] Bitmap id={} depth={} ({}x{}) tessellated: {} verts, {} indices", bitmap->id,
                   item.depth, bitmap->width, bitmap->height, mesh->vertices.size(), mesh->indices.size());
    }
    out_.push_back(DrawItem{std::move(*mesh), render::kWhite});
  } else if (const auto* text = std::get_if<TextCharacter>(&character)) {
    std::size_t glyphs = 0;
    bool fallback = false;
    const std::size_t before = out_.size();
    append_text(*text, matrix, true, glyphs, fallback);
    if (n_ < kLoggedFrames) {
      if (!fallback) {
        VX_LOG_DEBUG(kEngineTarget, "  [DL] Text id={} depth={} rendered with {} glyphs (Flash-accurate)", text->id,
                     item.depth, glyphs);
      } else if (out_.size() > before) {
        VX_LOG_DEBUG(kEngineTarget,
                     "  [DL] Text id={} depth={} bounds=({:.0f},{:.0f},{:.0f},{:.0f}) rendered as rect (fallback)",
                     text->id, item.depth, text->bounds.x, text->bounds.y, text->bounds.width, text->bounds.height);
      }
    }
  } else if (const auto* button = std::get_if<ButtonCharacter>(&character)) {
    if (n_ < kLoggedFrames) {
      VX_LOG_DEBUG(kEngineTarget, "  [DL] Button id={} depth={} with {} up records, expanding...", button->id,
                   item.depth, button->up_records.size());
    }
    expand_button(*button, matrix);
  }
}

void Composer::expand_sprite(const DisplayList& list, const Matrix& parent, std::uint32_t depth) {
  if (depth > kMaxSpriteDepth) {
    VX_LOG_WARN(kEngineTarget, "Sprite recursion depth exceeded 10, stopping");
    return;
  }
  if (depth == 0) VX_LOG_INFO(kEngineTarget, "  [SceneGraph] Expanding sprite: {} items on display list", list.size());
  const std::string indent(std::size_t(depth) * 2, ' ');
  for (const auto& [d, item] : list) {
    // A mask is not drawn; what it would mask is drawn unclipped.
    if (item.clip_depth) continue;
    auto c = dictionary_.find(item.character_id);
    if (c == dictionary_.end()) {
      if (depth < 2) {
        VX_LOG_WARN(kEngineTarget, "    [SceneGraph] {}Character id={} NOT FOUND in dictionary", indent,
                    item.character_id);
      }
      continue;
    }
    const Matrix m = render::compose_matrix(parent, item.matrix);
    const Character& character = c->second;
    if (const auto* shape = std::get_if<ShapeCharacter>(&character)) {
      std::size_t vertices = 0, indices = 0;
      if (!append_shape(*shape, m, item.color_transform, item.ratio, vertices, indices)) {
        if (depth < 2)
          VX_LOG_WARN(kEngineTarget, "    [SceneGraph] {}Shape id={}: tessellation returned None", indent, shape->id);
        continue;
      }
      if (depth < 2) {
        VX_LOG_DEBUG(kEngineTarget, "    [SceneGraph] {}Shape id={}: {} verts, {} indices", indent, shape->id,
                     vertices, indices);
      }
    } else if (const auto* sprite = std::get_if<SpriteCharacter>(&character)) {
      if (depth < 3) {
        VX_LOG_DEBUG(kEngineTarget, "    [SceneGraph] {}Nested Sprite id={} ({} frames), recursing...", indent,
                     sprite->id, sprite->num_frames);
      }
      DisplayList scratch;
      expand_sprite(*sprite_list(item.character_id, scratch), m, depth + 1);
    } else if (const auto* bitmap = std::get_if<BitmapCharacter>(&character)) {
      auto mesh = render::bitmap_quad(pixels_of(*bitmap), bitmap->width, bitmap->height, m);
      if (!mesh) {
        if (depth < 3) {
          VX_LOG_WARN(kEngineTarget, "    [SceneGraph] {}Bitmap id={} ({}x{}) tessellation failed", indent, bitmap->id,
                      bitmap->width, bitmap->height);
        }
        continue;
      }
      if (depth < 3) {
        VX_LOG_DEBUG(kEngineTarget, "    [SceneGraph] {}Bitmap id={} ({}x{}) tessellated as textured quad", indent,
                     bitmap->id, bitmap->width, bitmap->height);
      }
      out_.push_back(DrawItem{std::move(*mesh), render::kWhite});
    } else if (const auto* text = std::get_if<TextCharacter>(&character)) {
      std::size_t glyphs = 0;
      bool fallback = false;
      const std::size_t before = out_.size();
      append_text(*text, m, true, glyphs, fallback);
      if (depth < 2) {
        if (!fallback) {
          VX_LOG_DEBUG(kEngineTarget, "    [SceneGraph] {}Text id={} rendered with {} glyphs (Flash-accurate)", indent,
                       text->id, glyphs);
        } else if (out_.size() > before) {
          VX_LOG_DEBUG(kEngineTarget, "    [SceneGraph] {}Text id={} rendered as rect (fallback)", indent, text->id);
        }
      }
    } else if (const auto* button = std::get_if<ButtonCharacter>(&character)) {
      if (depth < 3) {
        VX_LOG_DEBUG(kEngineTarget, "    [SceneGraph] {}Button id={} with {} up records, expanding...", indent,
                     button->id, button->up_records.size());
      }
      expand_button(*button, m);
    }
  }
}

// Every pixel the background colour, built without the renderer in the
// buffer of `spare` (which it takes).
Result<render::RgbaFrame> background_frame(render::FrameSize size, render::PackedColor background,
                                           render::RgbaFrame& spare) {
  render::RgbaFrame frame = std::move(spare);
  spare = {};
  try {
    render::fill_background_frame(frame, size.width, size.height, background);
  } catch (const std::bad_alloc&) {
    return AppError::render("Out of memory for a frame");
  }
  return frame;
}

render::RgbaFrame stamped(render::RgbaFrame frame, std::uint32_t n, double fps) {
  frame.timestamp = static_cast<double>(n) / fps;
  frame.frame_index = n;
  return frame;
}

Result<render::RgbaFrame> stamped(Result<render::RgbaFrame> frame, std::uint32_t n, double fps) {
  if (!frame) return frame;
  return stamped(std::move(frame).value(), n, fps);
}

}  // namespace

Result<render::RgbaFrame> RenderEngine::render_frame(std::uint32_t n) {
  const render::FrameSize size = renderer->size();
  const swf::Rgba bg{static_cast<std::uint8_t>(background), static_cast<std::uint8_t>(background >> 8),
                     static_cast<std::uint8_t>(background >> 16), static_cast<std::uint8_t>(background >> 24)};

  if (is_video_swf) {
    if (!video_frame) {
      if (n < kLoggedFrames) {
        VX_LOG_WARN(kEngineTarget, "[Render] Video SWF frame {}: no decoded video frame available, using fallback", n);
      }
      return stamped(background_frame(size, background, spare_frame_), n, fps);
    }
    render::RgbaFrame frame =
        renderer->scale_bitmap(video_frame->rgba, video_frame->width, video_frame->height, background);
    if (n < kLoggedFrames) {
      VX_LOG_DEBUG(kEngineTarget, "[Render] Video SWF frame {} rendered: {}x{} video", n, video_frame->width,
                   video_frame->height);
    }
    return stamped(std::move(frame), n, fps);
  }
  if (jpeg_frame) {
    render::RgbaFrame frame =
        renderer->scale_bitmap(jpeg_frame->rgba, jpeg_frame->width, jpeg_frame->height, background);
    if (n < kLoggedFrames || n % kJpegLoggedEvery == 0) {
      VX_LOG_INFO(kEngineTarget, "[Render] JPEG-stream frame {} rendered: {}x{} bitmap", n, jpeg_frame->width,
                  jpeg_frame->height);
    }
    return stamped(std::move(frame), n, fps);
  }
  if (!movie) return AppError::swf_runtime("No SWF loaded");

  if (n == 0) VX_LOG_DEBUG(kEngineTarget, "[ComposeFrame] Frame {}: {} items on root DL", n, display_list.size());
  render::RealMatrix stage;
  stage.a = movie->width == 0 ? 1.0 : static_cast<double>(size.width) / movie->width;
  stage.d = movie->height == 0 ? 1.0 : static_cast<double>(size.height) / movie->height;

  draw_items_.clear();
  Composer composer(*this, n, draw_items_);
  for (const auto& [depth, item] : display_list) {
    // A mask is not drawn; what it would mask is drawn unclipped.
    if (item.clip_depth) continue;
    composer.root_item(item, render::compose_matrix(stage, item.matrix));
  }
  if (n < kLoggedSummaryFrames || n % kSummaryEvery == 0) {
    VX_LOG_INFO(kEngineTarget, "[ComposeFrame] Frame {}: total {} shapes to render", n, draw_items_.size());
  }

  if (draw_items_.empty()) {
    if (n < kFallbackWarnFrames) {
      VX_LOG_WARN(kEngineTarget, "[Render] Frame {}: no shapes to render, using background color fallback", n);
    }
    return stamped(background_frame(size, background, spare_frame_), n, fps);
  }
  render::RgbaFrame frame = std::move(spare_frame_);
  spare_frame_ = {};
  Status drawn = renderer->render_into(background, draw_items_, frame);
  if (drawn && n < kLoggedFrames) {
    bool has_content = false;
    for (const DrawItem& d : draw_items_) has_content = has_content || !d.mesh.vertices.empty();
    VX_LOG_INFO(kEngineTarget, "[Render] Frame {} rendered: {} shapes, has_content={}, size={}x{}, bg=[{},{},{},{}]", n,
                draw_items_.size(), has_content, size.width, size.height, bg.r, bg.g, bg.b, bg.a);
  }
  draw_items_.clear();
  if (!drawn) return std::move(drawn).take_error();
  return stamped(std::move(frame), n, fps);
}

}  // namespace vorlux::engine
