// RenderEngine creation (renderer choice, size clamping) and movie loading.
#include "engine/render_engine/swf_render_engine.h"

#include <algorithm>
#include <type_traits>

#include "core/log.h"
#include "engine/gpu/renderer_selection.h"
#include "engine/model/parse_movie.h"
#include "engine/render_engine/engine_log.h"
#include "swf/decompress.h"
#include "swf/tag_parser.h"

namespace vorlux::engine {
namespace {

constexpr std::uint32_t kTwipsPerPixel = 20;
// The header stores the frame rate in 1/256 frames per second: a stored 6144 gives 24.0.
constexpr double kFrameRateUnit = 256.0;

// A side of 0 becomes 1, so no renderer is asked for an empty frame.
std::uint32_t clamp_side(std::uint32_t v, std::uint32_t max) { return std::clamp<std::uint32_t>(v, 1, max); }

render::PackedColor pack(const swf::Rgba& c) { return render::pack_rgba(c.r, c.g, c.b, c.a); }

// Tallies for load_swf's log messages; nothing is decided from them.
struct CharacterCounts {
  std::size_t shapes = 0, bitmaps = 0, sprites = 0, texts = 0, videos = 0, fonts = 0;
};

CharacterCounts count_characters(const ParsedMovie& movie) {
  CharacterCounts n;
  for (const auto& [id, c] : movie.characters) {
    // The lambda is instantiated for each character type, and if constexpr keeps just the matching
    // increment. A type not named here is left uncounted.
    std::visit(
        [&n](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, ShapeCharacter>) ++n.shapes;
          if constexpr (std::is_same_v<T, BitmapCharacter>) ++n.bitmaps;
          if constexpr (std::is_same_v<T, SpriteCharacter>) ++n.sprites;
          if constexpr (std::is_same_v<T, TextCharacter>) ++n.texts;
          if constexpr (std::is_same_v<T, VideoStreamCharacter>) ++n.videos;
          if constexpr (std::is_same_v<T, FontCharacter>) ++n.fonts;
        },
        c);
  }
  return n;
}

}  // namespace

std::unique_ptr<render::FrameRenderer> choose_renderer(std::uint32_t width, std::uint32_t height) {
  return render::create_frame_renderer(width, height);
}

// Each side is clamped on its own, so the proportions can change: 10000x4000 becomes 7680x4000,
// and 0x100 becomes 1x100.
Result<RenderEngine> RenderEngine::create(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t w = clamp_side(width, kMaxEngineWidth);
  const std::uint32_t h = clamp_side(height, kMaxEngineHeight);
  if (w != width || h != height) {
    VX_LOG_WARN(kEngineTarget, "[RenderEngine] Frame size {}x{} clamped to {}x{}", width, height, w, h);
  }
  return RenderEngine(choose_renderer(w, h));
}

// Both steps that return errors run before the movie's fields are touched, and the parse result
// stays in a local until it is moved into movie. The rest builds on itself in order: stream
// detection reads the parse result, the timelines are compiled from movie, and the optimized graph
// from the frame graph.
Status RenderEngine::load_swf(std::span<const std::uint8_t> bytes) {
  // The engine needs its own copy because prepare_frame starts and restarts the streaming decoder
  // from these bytes, long after the caller's span may be gone.
  swf_bytes = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  // A decoder left from an earlier load would go on delivering that file's pictures.
  stream_decoder.reset();

  auto buffer = swf::decompress_swf(bytes);
  if (!buffer) return AppError::swf_parse("SWF decompression failed: " + buffer.error().text());
  auto tags = swf::parse_tags(buffer.value());
  if (!tags) return AppError::swf_parse("SWF parsing failed: " + tags.error().text());

  const swf::Rect& r = buffer->frame_size;
  // Subtracting as unsigned values also gives the right distance for a negative edge: x_min -20
  // and x_max 380 make 400 twips, so 20 pixels. The division drops a partial pixel.
  const std::uint32_t width =
      (static_cast<std::uint32_t>(r.x_max) - static_cast<std::uint32_t>(r.x_min)) / kTwipsPerPixel;
  const std::uint32_t height =
      (static_cast<std::uint32_t>(r.y_max) - static_cast<std::uint32_t>(r.y_min)) / kTwipsPerPixel;
  const double rate = static_cast<double>(buffer->frame_rate) / kFrameRateUnit;
  const std::uint32_t frame_count = buffer->num_frames;
  VX_LOG_INFO(kEngineTarget, "[RenderEngine] SWF header: {}x{}, {:.1f}fps, {} frames", width, height, rate,
              frame_count);
  VX_LOG_INFO(kEngineTarget, "[RenderEngine] Stage rect: x_min={}, y_min={}, x_max={}, y_max={} twips", r.x_min,
              r.y_min, r.x_max, r.y_max);

  ParsedMovie parsed = parse_movie(tags.value(), width, height, rate, frame_count);
  const CharacterCounts counts = count_characters(parsed);
  VX_LOG_INFO(
      kEngineTarget,
      "[RenderEngine] SWF loaded: {} characters ({} shapes, {} bitmaps, {} sprites, {} texts, {} video streams)",
      parsed.characters.size(), counts.shapes, counts.bitmaps, counts.sprites, counts.texts, counts.videos);
  log_movie_overview(parsed);

  // The parser's count is used here, not the header's; prepare_frame ignores frames at or beyond
  // it.
  total_frames = parsed.total_frames;
  background = pack(parsed.background);
  fps = rate;
  is_video_swf = parsed.is_video_swf;
  jpeg_stream_id.reset();
  jpeg_frame.reset();

  // A JPEG-stream movie redefines one bitmap id in more than one frame; a
  // single decoded JPEG (a photo under vector art) does not make one.
  std::size_t updates = 0;
  // If more than one id qualifies, the last one found is kept.
  for (const FrameBitmap& fb : parsed.frame_bitmaps) {
    if (fb.rgba && parsed.multi_frame_bitmap_ids.contains(fb.id)) {
      jpeg_stream_id = fb.id;
      ++updates;
    }
  }
  // The count decides only whether this message is logged; jpeg_stream_id is set from the first
  // match on.
  if (updates > 1) {
    VX_LOG_DEBUG(kEngineTarget, "[RenderEngine] JPEG-stream video detected: bitmap id={} updated in {} frames",
                 *jpeg_stream_id, updates);
  }

  // Collected for every movie, video-based or not, since shared_movie also refuses a movie that
  // merely defines a stream.
  video_stream_defs.clear();
  for (const auto& [id, c] : parsed.characters) {
    if (const auto* v = std::get_if<VideoStreamCharacter>(&c)) video_stream_defs.emplace(id, *v);
  }
  if (is_video_swf) {
    VX_LOG_INFO(kEngineTarget,
                "[RenderEngine] Detected video-based SWF with {} video stream(s); using streaming ffmpeg decode",
                video_stream_defs.size());
  }

  // The parse result is moved away here, so the code below reads *movie; counts was taken earlier
  // and stays valid.
  movie = std::make_shared<ParsedMovie>(std::move(parsed));
  start_playback();

  // With both graphs empty, prepare_frame applies each frame's commands to the display list
  // instead.
  if (is_video_swf) {
    frame_graph.reset();
    optimized_graph.reset();
    sprite_timelines.clear();
    VX_LOG_DEBUG(kEngineTarget, "[RenderEngine] Skipping FrameGraph compilation for video-based SWF");
    return {};
  }

  frame_graph = std::make_shared<const FrameGraph>(compile_timeline(*movie));
  VX_LOG_INFO(kEngineTarget, "[RenderEngine] FrameGraph compiled: {} frames, {}x{}, {:.1f}fps",
              frame_graph->frames.size(), frame_graph->width, frame_graph->height, frame_graph->fps);
  sprite_timelines.clear();
  for (const auto& [id, c] : movie->characters) {
    const auto* sprite = std::get_if<SpriteCharacter>(&c);
    if (sprite == nullptr) continue;
    SpriteTimeline timeline = compile_sprite_timeline(*sprite);
    VX_LOG_DEBUG(kEngineTarget, "[RenderEngine] Sprite timeline compiled: id={}, {} frames", id,
                 timeline.frames.size());
    sprite_timelines.insert_or_assign(id, std::move(timeline));
  }
  // Without an optimized graph, prepare_frame falls back to the nodes of frame_graph.
  if (jpeg_stream_id) {
    VX_LOG_DEBUG(kEngineTarget, "[RenderEngine] FrameGraph optimization skipped (JPEG-stream video)");
  } else {
    optimized_graph = std::make_shared<const OptimizedFrameGraph>(optimize_frame_graph(*frame_graph));
    VX_LOG_DEBUG(kEngineTarget, "[RenderEngine] FrameGraph optimized: {} frames, bitmap reuse: {} characters",
                 optimized_graph->frames.size(), optimized_graph->bitmap_usage.size());
  }
  extract_font_glyphs(text_layout, *movie);
  VX_LOG_DEBUG(kEngineTarget, "[RenderEngine] Text layout engine initialized with {} fonts", counts.fonts);
  return {};
}

// Runs for both load_swf and load_shared, after each has ended the stream decoder itself. The
// per-stream decoders are dropped rather than reset: a new movie may use the same stream id with
// another size or codec, and try_emplace in prepare_frame would keep the old decoder.
void RenderEngine::start_playback() {
  mesh_cache.clear();
  prepare_cursor = 0;
  display_list.clear();
  prepared_frame = 0;
  last_video_frames.clear();
  video_decoders.clear();
  video_frame.reset();
}

// The movie, its bytes and the graphs are handed over as shared pointers, while the sprite
// timelines are copied.
std::optional<SharedMovie> RenderEngine::shared_movie() const {
  if (!movie || is_video_swf || jpeg_stream_id || !video_stream_defs.empty()) return std::nullopt;
  return SharedMovie{swf_bytes, movie, frame_graph, optimized_graph, sprite_timelines, total_frames, fps, background};
}

void RenderEngine::load_shared(const SharedMovie& shared) {
  swf_bytes = shared.swf_bytes;
  stream_decoder.reset();
  total_frames = shared.total_frames;
  background = shared.background;
  fps = shared.fps;
  // shared_movie gives out no movie with video or a JPEG stream, so the fields for these are put
  // in their empty state instead of being copied.
  is_video_swf = false;
  jpeg_stream_id.reset();
  jpeg_frame.reset();
  video_stream_defs.clear();
  movie = shared.movie;
  start_playback();
  frame_graph = shared.frame_graph;
  optimized_graph = shared.optimized_graph;
  sprite_timelines = shared.sprite_timelines;
  // Glyph runs point into the engine's own text_layout, so each engine fills its own font table.
  if (movie) extract_font_glyphs(text_layout, *movie);
}

}  // namespace vorlux::engine
