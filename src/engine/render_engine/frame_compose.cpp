// Frame composition: the prepared state of the engine turned into draw items
// (shapes, bitmaps, texts, sprites and button up-states) and drawn by the
// renderer over the background; video-based and JPEG-stream movies are drawn
// as their picture stretched over the frame.
#include <new>
#include <string>
#include <string_view>

#include "core/log.h"
#include "engine/render/tessellator.h"
#include "engine/render/transform.h"
#include "engine/render_engine/engine_log.h"
#include "engine/render_engine/shape_view.h"
#include "engine/render_engine/swf_render_engine.h"
#include "engine/render_engine/tree_color.h"

namespace vorlux::engine {
namespace {

using render::DrawItem;

constexpr std::uint32_t kLoggedFrames = 5;
constexpr std::uint32_t kLoggedSummaryFrames = 3;
constexpr std::uint32_t kSummaryEvery = 50;
constexpr std::uint32_t kJpegLoggedEvery = 100;
constexpr std::uint32_t kFallbackWarnFrames = 10;
// Two blanks per sprite level in the SceneGraph lines.
constexpr std::string_view kIndent = "                      ";

render::ColorF color_of(const swf::Rgba& c) {
  return render::ColorF{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// The bitmap's decoded pixels, shared (never copied) with the meshes that draw them.
render::SharedBytes pixels_of(const BitmapCharacter& b) { return render::SharedBytes(b.rgba); }

// An item masks when its clip depth lies above its own depth; one that names
// its own depth or a lower one would mask nothing and is drawn as it is, as
// players show it.
bool is_mask(const DisplayItem& item) { return item.clip_depth && *item.clip_depth > item.depth; }

// What a placed item inherits from the items it sits inside: the matrix to
// frame pixels (its own included), the colour transform (its own included)
// and how many frames the instance has been on the stage.
struct Placement {
  Matrix matrix;
  ColorTransform color_transform;
  std::uint32_t age = 0;
};

// Composition of one frame: the engine's caches and the draw list it fills.
//
// Masks: an item with a clip depth masks the items of its own list above it
// up to that depth. Its drawing goes between kMaskBegin and kMaskEnd (it
// shows nothing itself); a kMaskPop follows the last item it masks. Masks
// inside a sprite close at the end of the sprite's list. Masks inside a mask's
// own content are left out of it.
//
// Blend modes: an item placed in a mode other than normal is drawn, with all
// its content, between kLayerBegin and kLayerEnd. Its colour transform
// applies inside the layer but for the alpha terms, which the layer's marker
// takes: the alpha applies to the layer as a whole. A mask's content is drawn
// in no layer (only its outline counts).
class Composer {
 public:
  Composer(RenderEngine& engine, std::uint32_t n, std::vector<DrawItem>& out, ComposeScratch& scratch)
      : engine_(engine),
        n_(n),
        out_(out),
        dictionary_(engine.movie->characters),
        open_(scratch.open_masks),
        placed_(scratch.glyphs),
        glyph_items_(scratch.glyph_items),
        bitmaps_(dictionary_) {}

  // The root display list under the stage matrix.
  void root_list(const DisplayList& list, const render::RealMatrix& stage);

 private:
  void root_item(const DisplayItem& item, const Placement& at);
  void expand_sprite(const SpriteCharacter& sprite, const Placement& at, std::uint32_t depth);
  void sprite_list(const DisplayList& list, const SpriteTimeline* timeline, std::size_t k, const Placement& at,
                   std::uint32_t depth);
  void sprite_item(const DisplayItem& item, const Placement& at, std::uint32_t depth);
  // `depth`: the sprite level of the button's own list (sprites in it expand one deeper).
  void expand_button(const ButtonCharacter& button, const Placement& at, std::uint32_t depth);
  void append_text(const TextCharacter& text, const Placement& at, bool with_rect_fallback, std::size_t& glyphs,
                   bool& fallback);
  // The white box and black frame of an edit text with a border.
  void edit_text_box(const TextCharacter& text, const Placement& at);
  // Appends a drawing under the placement's colour transform.
  void emit(render::Mesh mesh, render::ColorF color, const ColorTransform& cx);
  // Appends the shape's items (a morph shape's at the ratio) under the
  // placement; false when it gives none. Counts the vertices and indices.
  bool append_shape(const ShapeCharacter& shape, const Placement& at, std::optional<std::uint16_t> ratio,
                    std::size_t& vertices, std::size_t& indices);
  void marker(render::DrawOp op) { out_.push_back(render::mask_marker(op)); }
  // Opens the layer of an item placed in the mode, taking the alpha terms
  // out of the placement's colour transform; false when the item needs none.
  bool open_layer(BlendMode mode, Placement& at);
  // Closes the masks opened since `base` in open_ that end below `depth`
  // (all of them for none).
  void close_masks(std::size_t base, std::optional<std::uint16_t> depth);

  RenderEngine& engine_;
  std::uint32_t n_;
  std::vector<DrawItem>& out_;
  const std::map<std::uint16_t, Character>& dictionary_;
  std::vector<std::uint16_t>& open_;     // clip depths of the masks in force, innermost last
  std::vector<PlacedGlyph>& placed_;      // one text's glyphs
  std::vector<DrawItem>& glyph_items_;    // and their draw items
  DictionaryBitmaps bitmaps_;
  std::uint32_t building_mask_ = 0;  // masks being drawn around the current item
};

bool Composer::append_shape(const ShapeCharacter& shape, const Placement& at, std::optional<std::uint16_t> ratio,
                            std::size_t& vertices, std::size_t& indices) {
  const std::size_t first = out_.size();
  const bool drawn =
      shape.is_morph ? render::append_morph_items(engine_.mesh_cache, shape_view(shape), morph_end(shape),
                                                  ratio.value_or(0), at.matrix, &bitmaps_, out_)
                     : render::append_shape_items(engine_.mesh_cache, shape_view(shape), at.matrix, &bitmaps_, out_);
  if (!drawn) return false;
  vertices = indices = 0;
  for (std::size_t i = first; i < out_.size(); ++i) {
    out_[i].color_transform = at.color_transform;
    vertices += out_[i].mesh.vertices.size();
    indices += out_[i].mesh.indices.size();
  }
  return true;
}

void Composer::emit(render::Mesh mesh, render::ColorF color, const ColorTransform& cx) {
  DrawItem d{std::move(mesh), color};
  d.color_transform = cx;
  out_.push_back(std::move(d));
}

bool Composer::open_layer(BlendMode mode, Placement& at) {
  if (mode == BlendMode::Normal || building_mask_ > 0) return false;
  ColorTransform alpha;
  alpha.a_mult = at.color_transform.a_mult;
  alpha.a_add = at.color_transform.a_add;
  at.color_transform.a_mult = 256;
  at.color_transform.a_add = 0;
  out_.push_back(render::layer_marker(mode, alpha));
  return true;
}

void Composer::close_masks(std::size_t base, std::optional<std::uint16_t> depth) {
  while (open_.size() > base && (!depth || *depth > open_.back())) {
    marker(render::DrawOp::kMaskPop);
    open_.pop_back();
  }
}

void Composer::root_list(const DisplayList& list, const render::RealMatrix& stage) {
  const std::size_t base = open_.size();
  for (const auto& [depth, item] : list) {
    close_masks(base, depth);
    Placement at{render::compose_matrix(stage, item.matrix), item.color_transform,
                 engine_.prepared_frame >= item.placed_frame ? engine_.prepared_frame - item.placed_frame : 0};
    if (is_mask(item)) {
      marker(render::DrawOp::kMaskBegin);
      ++building_mask_;
      root_item(item, at);
      --building_mask_;
      marker(render::DrawOp::kMaskEnd);
      open_.push_back(*item.clip_depth);
      continue;
    }
    const bool layered = open_layer(item.blend_mode, at);
    root_item(item, at);
    if (layered) marker(render::DrawOp::kLayerEnd);
  }
  close_masks(base, std::nullopt);
}

void Composer::edit_text_box(const TextCharacter& text, const Placement& at) {
  const render::TextBounds b = text_bounds(text);
  if (auto mesh = render::text_bounds_rect(b, at.matrix)) emit(std::move(*mesh), render::kWhite, at.color_transform);
  constexpr float kLine = 1.0f;  // pixels
  const render::TextBounds frame[] = {{b.x, b.y, b.width, kLine},
                                      {b.x, b.y + b.height - kLine, b.width, kLine},
                                      {b.x, b.y, kLine, b.height},
                                      {b.x + b.width - kLine, b.y, kLine, b.height}};
  for (const render::TextBounds& edge : frame) {
    if (auto mesh = render::text_bounds_rect(edge, at.matrix))
      emit(std::move(*mesh), render::ColorF{0.0f, 0.0f, 0.0f, 1.0f}, at.color_transform);
  }
}

void Composer::append_text(const TextCharacter& text, const Placement& at, bool with_rect_fallback,
                           std::size_t& glyphs, bool& fallback) {
  fallback = false;
  glyphs = 0;
  const bool static_records = !text.records.empty() && !engine_.text_layout.fonts.empty();
  if (static_records || text.edit) {
    bool clipped = false;
    placed_.clear();
    glyph_items_.clear();
    if (static_records) {
      static_text_glyphs(engine_.text_layout, text, placed_);
      draw_placed_glyphs(placed_, render::compose_matrix(at.matrix, text.matrix), glyph_items_);
    } else {
      if (text.edit->border) edit_text_box(text, at);
      clipped = edit_text_glyphs(engine_.text_layout, text, placed_);
      draw_placed_glyphs(placed_, at.matrix, glyph_items_);
    }
    glyphs = glyph_items_.size();
    // Text that reaches past an edit text's bounds shows only inside them.
    std::optional<render::Mesh> clip;
    if (clipped && glyphs > 0) clip = render::text_bounds_rect(text_bounds(text), at.matrix);
    if (clip) {
      marker(render::DrawOp::kMaskBegin);
      emit(std::move(*clip), render::kWhite, at.color_transform);
      marker(render::DrawOp::kMaskEnd);
    }
    for (DrawItem& d : glyph_items_) emit(std::move(d.mesh), d.color, at.color_transform);
    if (clip) marker(render::DrawOp::kMaskPop);
    return;
  }
  if (auto runs = layout_text_runs(engine_.text_layout, text)) {
    std::vector<DrawItem> items = draw_text_glyphs(*runs, at.matrix);
    glyphs = items.size();
    for (DrawItem& d : items) emit(std::move(d.mesh), d.color, at.color_transform);
    return;
  }
  if (!with_rect_fallback) return;
  fallback = true;
  if (auto mesh = render::text_bounds_rect(text_bounds(text), at.matrix))
    emit(std::move(*mesh), color_of(text.color), at.color_transform);
}

void Composer::expand_button(const ButtonCharacter& button, const Placement& at, std::uint32_t depth) {
  for (const ButtonPart& part : button.up_records) {
    auto c = dictionary_.find(part.character_id);
    if (c == dictionary_.end()) continue;
    Placement inner{render::compose_matrix(at.matrix, part.matrix),
                    compose_color_transforms(at.color_transform, part.color_transform), at.age};
    const bool layered = open_layer(part.blend_mode, inner);
    if (const auto* shape = std::get_if<ShapeCharacter>(&c->second)) {
      std::size_t vertices = 0, indices = 0;
      append_shape(*shape, inner, std::nullopt, vertices, indices);
    } else if (const auto* bitmap = std::get_if<BitmapCharacter>(&c->second)) {
      if (auto mesh = render::bitmap_quad(pixels_of(*bitmap), bitmap->width, bitmap->height, inner.matrix)) {
        emit(std::move(*mesh), render::kWhite, inner.color_transform);
      }
    } else if (const auto* text = std::get_if<TextCharacter>(&c->second)) {
      std::size_t glyphs = 0;
      bool fallback = false;
      append_text(*text, inner, false, glyphs, fallback);
    } else if (const auto* sprite = std::get_if<SpriteCharacter>(&c->second)) {
      // An animated up state plays from the frame that placed the button.
      expand_sprite(*sprite, inner, depth);
    }
    if (layered) marker(render::DrawOp::kLayerEnd);
  }
}

void Composer::root_item(const DisplayItem& item, const Placement& at) {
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
    if (!append_shape(*shape, at, item.ratio, vertices, indices)) return;
    if (n_ == 0) {
      VX_LOG_DEBUG(kEngineTarget, "  [DL] Shape id={} depth={}: {} verts", shape->id, item.depth, vertices);
    }
  } else if (const auto* sprite = std::get_if<SpriteCharacter>(&character)) {
    if (n_ < kLoggedFrames) {
      VX_LOG_DEBUG(kEngineTarget, "  [DL] Sprite id={} depth={} (frame {} of its timeline), expanding via Scene Graph...",
                   sprite->id, item.depth, at.age);
    }
    const std::size_t before = out_.size();
    expand_sprite(*sprite, at, 0);
    if (n_ < kLoggedFrames) {
      VX_LOG_DEBUG(kEngineTarget, "  [DL] Sprite id={} produced {} shapes", sprite->id, out_.size() - before);
    }
  } else if (const auto* bitmap = std::get_if<BitmapCharacter>(&character)) {
    const render::SharedBytes px = pixels_of(*bitmap);
    const BitmapCacheKey key{bitmap_content_hash(px.span()), bitmap->width, bitmap->height, bitmap->id};
    if (bitmap_cache_lookup(engine_.bitmap_cache, key, n_) != nullptr) {
      if (n_ < kLoggedFrames) {
        VX_LOG_DEBUG(kEngineTarget, "  [DL] Bitmap id={} depth={} ({}x{}) - CACHE HIT", bitmap->id, item.depth,
                     bitmap->width, bitmap->height);
      }
    } else {
      bitmap_cache_insert(engine_.bitmap_cache, key, px, n_);
      if (n_ < kLoggedFrames) {
        VX_LOG_DEBUG(kEngineTarget, "  [DL] Bitmap id={} depth={} ({}x{}) - CACHE MISS, stored", bitmap->id, item.depth,
                     bitmap->width, bitmap->height);
      }
    }
    auto mesh = render::bitmap_quad(px, bitmap->width, bitmap->height, at.matrix);
    if (!mesh) return;
    if (n_ < kLoggedFrames) {
      VX_LOG_DEBUG(kEngineTarget, "  [DL] Bitmap id={} depth={} ({}x{}) tessellated: {} verts, {} indices", bitmap->id,
                   item.depth, bitmap->width, bitmap->height, mesh->vertices.size(), mesh->indices.size());
    }
    emit(std::move(*mesh), render::kWhite, at.color_transform);
  } else if (const auto* text = std::get_if<TextCharacter>(&character)) {
    std::size_t glyphs = 0;
    bool fallback = false;
    const std::size_t before = out_.size();
    append_text(*text, at, true, glyphs, fallback);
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
    expand_button(*button, at, 0);
  }
}

// The sprite instance's frame: its compiled timeline at its age; a sprite
// without one (a video-based movie compiles none) shows its first frame.
void Composer::expand_sprite(const SpriteCharacter& sprite, const Placement& at, std::uint32_t depth) {
  auto t = engine_.sprite_timelines.find(sprite.id);
  if (t != engine_.sprite_timelines.end()) {
    const SpriteTimeline& timeline = t->second;
    if (timeline.frames.empty()) {
      sprite_list(DisplayList{}, nullptr, 0, at, depth);
      return;
    }
    const std::size_t k = sprite_frame_at(timeline, at.age);
    sprite_list(timeline.frames[k], &timeline, k, at, depth);
    return;
  }
  DisplayList first;
  if (!sprite.frames.empty()) apply_display_commands(first, sprite.frames.front());
  sprite_list(first, nullptr, 0, at, depth);
}

void Composer::sprite_list(const DisplayList& list, const SpriteTimeline* timeline, std::size_t k,
                           const Placement& at, std::uint32_t depth) {
  if (depth > kMaxSpriteDepth) {
    VX_LOG_WARN(kEngineTarget, "Sprite recursion depth exceeded 10, stopping");
    return;
  }
  if (depth == 0) VX_LOG_INFO(kEngineTarget, "  [SceneGraph] Expanding sprite: {} items on display list", list.size());
  const std::size_t base = open_.size();
  for (const auto& [d, item] : list) {
    close_masks(base, d);
    Placement inner{render::compose_matrix(at.matrix, item.matrix),
                    compose_color_transforms(at.color_transform, item.color_transform),
                    timeline ? item_age(*timeline, k, item, at.age) : 0};
    if (is_mask(item)) {
      // A mask's own masks take no part in it: they draw nothing into it
      // and clip nothing of it, so the mask is the outline of all its content.
      if (building_mask_ > 0) continue;
      marker(render::DrawOp::kMaskBegin);
      ++building_mask_;
      sprite_item(item, inner, depth);
      --building_mask_;
      marker(render::DrawOp::kMaskEnd);
      open_.push_back(*item.clip_depth);
      continue;
    }
    const bool layered = open_layer(item.blend_mode, inner);
    sprite_item(item, inner, depth);
    if (layered) marker(render::DrawOp::kLayerEnd);
  }
  close_masks(base, std::nullopt);
}

void Composer::sprite_item(const DisplayItem& item, const Placement& at, std::uint32_t depth) {
  const std::string_view indent = std::string_view(kIndent).substr(0, std::min<std::size_t>(depth * 2, kIndent.size()));
  auto c = dictionary_.find(item.character_id);
  if (c == dictionary_.end()) {
    if (depth < 2) {
      VX_LOG_WARN(kEngineTarget, "    [SceneGraph] {}Character id={} NOT FOUND in dictionary", indent,
                  item.character_id);
    }
    return;
  }
  const Character& character = c->second;
  if (const auto* shape = std::get_if<ShapeCharacter>(&character)) {
    std::size_t vertices = 0, indices = 0;
    if (!append_shape(*shape, at, item.ratio, vertices, indices)) {
      if (depth < 2)
        VX_LOG_WARN(kEngineTarget, "    [SceneGraph] {}Shape id={}: tessellation returned None", indent, shape->id);
      return;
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
    expand_sprite(*sprite, at, depth + 1);
  } else if (const auto* bitmap = std::get_if<BitmapCharacter>(&character)) {
    auto mesh = render::bitmap_quad(pixels_of(*bitmap), bitmap->width, bitmap->height, at.matrix);
    if (!mesh) {
      if (depth < 3) {
        VX_LOG_WARN(kEngineTarget, "    [SceneGraph] {}Bitmap id={} ({}x{}) tessellation failed", indent, bitmap->id,
                    bitmap->width, bitmap->height);
      }
      return;
    }
    if (depth < 3) {
      VX_LOG_DEBUG(kEngineTarget, "    [SceneGraph] {}Bitmap id={} ({}x{}) tessellated as textured quad", indent,
                   bitmap->id, bitmap->width, bitmap->height);
    }
    emit(std::move(*mesh), render::kWhite, at.color_transform);
  } else if (const auto* text = std::get_if<TextCharacter>(&character)) {
    std::size_t glyphs = 0;
    bool fallback = false;
    const std::size_t before = out_.size();
    append_text(*text, at, true, glyphs, fallback);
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
    expand_button(*button, at, depth + 1);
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
  Composer(*this, n, draw_items_, compose_scratch_).root_list(display_list, stage);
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
