// The render engine: one movie turned into pictures, frame by frame.
//
// Order of use, on one thread for the engine's whole life:
//   auto engine = RenderEngine::create(width, height);   // chooses the renderer
//   engine->load_swf(bytes);                              // once
//   for each frame n:  [reset() before a jump]  prepare_frame(n);  render_frame(n);
//
// The engine owns everything: a copy of the file's bytes, the parsed movie,
// the compiled timelines, the display lists of the prepared frame, embedded
// video state, the text layout, the mesh and bitmap caches and its renderer.
// Frames of a movie that is not video-based can be prepared in any order:
// each frame's display list comes from the timeline compiled at load time.
// No locks; never shared between threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/settings.h"
#include "engine/model/display_list.h"
#include "engine/model/movie.h"
#include "engine/render/frame.h"
#include "engine/render/frame_renderer.h"
#include "engine/render/mesh_cache.h"
#include "engine/render_engine/bitmap_cache.h"
#include "engine/render_engine/text_layout.h"
#include "engine/timeline/frame_graph.h"
#include "engine/timeline/frame_graph_optimizer.h"
#include "engine/timeline/movie_timeline.h"
#include "engine/video/video_decoder.h"

namespace vorlux::engine {

// The largest frame an engine renders; larger requests are clamped.
inline constexpr std::uint32_t kMaxEngineWidth = 7680;
inline constexpr std::uint32_t kMaxEngineHeight = 4320;
static_assert(std::uint64_t{kMaxEngineWidth} * kMaxEngineHeight * 4 <= UINT32_MAX,
              "the largest frame's byte count fits the renderers' 32-bit pixel arithmetic");

// A picture held by the engine between preparation and composition.
struct EnginePicture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Lists that frame composition fills and empties again, kept by the engine
// so that composing a frame does not allocate them anew.
struct ComposeScratch {
  std::vector<std::uint16_t> open_masks;  // clip depths of the masks in force, innermost last
  std::vector<PlacedGlyph> glyphs;        // one text's glyphs
  std::vector<render::DrawItem> glyph_items;
};

// What loading a movie builds that engines of a range's render workers share
// instead of each building its own: the parsed movie and its compiled
// timelines, held read-only (only a JPEG-stream movie changes its movie
// while drawing, and such a movie is never shared).
struct SharedMovie {
  std::shared_ptr<const std::vector<std::uint8_t>> swf_bytes;
  std::shared_ptr<ParsedMovie> movie;
  std::shared_ptr<const FrameGraph> frame_graph;
  std::shared_ptr<const OptimizedFrameGraph> optimized_graph;
  std::map<std::uint16_t, SpriteTimeline> sprite_timelines;
  std::uint32_t total_frames = 0;
  double fps = 24.0;
  render::PackedColor background = 0xFFFFFFFF;
};

// The renderer of a new engine of that size; the one place the choice is made.
std::unique_ptr<render::FrameRenderer> choose_renderer(std::uint32_t width, std::uint32_t height);

class RenderEngine {
 public:
  // An engine without a movie for frames of width x height (each clamped to
  // 1..kMaxEngineWidth / 1..kMaxEngineHeight before the renderer is made).
  // Always succeeds.
  static Result<RenderEngine> create(std::uint32_t width, std::uint32_t height);

  RenderEngine(RenderEngine&&) = default;
  RenderEngine& operator=(RenderEngine&&) = default;

  // Loads one movie from the complete bytes of an SWF file. Errors are
  // SwfParse "SWF decompression failed: {}" / "SWF parsing failed: {}"; on
  // failure the bytes are stored and the stream decoder ended, nothing else
  // changes.
  Status load_swf(std::span<const std::uint8_t> bytes);

  // The loaded movie, to be shared with other engines: none without a movie
  // or for a movie whose frames depend on the ones before (video-based,
  // embedded video, JPEG stream), which each engine must load for itself.
  std::optional<SharedMovie> shared_movie() const;
  // Takes a movie another engine loaded, as load_swf of the same bytes
  // would leave this engine but without parsing or compiling anything: the
  // movie and its timelines are shared, the fonts extracted again (their
  // Info lines logged again). Safe while the other engine draws frames.
  void load_shared(const SharedMovie& shared);

  // Forgets the prepared frame's display lists and restarts embedded video.
  void reset();

  // Brings the per-frame state to frame n. SwfRuntime "No SWF loaded"
  // without a movie; success without change for n >= total_frames.
  Status prepare_frame(std::uint32_t n);

  // Draws the prepared state as a frame of the renderer's size stamped
  // n / fps seconds and index n. SwfRuntime "No SWF loaded" when a movie
  // must be composed and none is loaded; a Render error when the renderer
  // cannot produce the picture.
  Result<render::RgbaFrame> render_frame(std::uint32_t n);

  // Hands back a frame that render_frame gave and that the caller is done
  // with: the next composed or background frame is drawn into its buffer
  // instead of a new one. The engine keeps one such buffer; optional.
  void recycle_frame(render::RgbaFrame frame) { spare_frame_ = std::move(frame); }

  // Read directly by callers.
  std::uint32_t total_frames = 0;
  std::uint32_t prepare_cursor = 0;  // the callers' next frame; never read here
  double fps = 24.0;
  render::PackedColor background = 0xFFFFFFFF;
  bool is_video_swf = false;
  // Settings through which the streaming video decoder finds FFmpeg; a
  // conversion sets its run's copy of the user's settings before loading.
  AppSettings ffmpeg_settings = AppSettings::make_default();

  // Engine state, public for tests and diagnostics; callers change none of it.
  // The loaded movie and what was compiled from it; shared with the engines
  // that took it by load_shared, and never changed by drawing, except the
  // dictionary of a JPEG-stream movie (never shared).
  std::shared_ptr<const std::vector<std::uint8_t>> swf_bytes;
  std::shared_ptr<ParsedMovie> movie;
  std::shared_ptr<const FrameGraph> frame_graph;
  std::shared_ptr<const OptimizedFrameGraph> optimized_graph;
  std::map<std::uint16_t, SpriteTimeline> sprite_timelines;
  DisplayList display_list;
  // The frame prepared last: with each item's placed_frame it fixes the
  // frame every sprite instance shows.
  std::uint32_t prepared_frame = 0;
  std::map<std::uint16_t, VideoStreamCharacter> video_stream_defs;
  std::optional<StreamDecoder> stream_decoder;
  std::map<std::uint16_t, DecodedVideoFrame> last_video_frames;
  std::map<std::uint16_t, VideoFrameDecoder> video_decoders;  // in-process decoding state per stream
  std::optional<DecodedVideoFrame> video_frame;
  std::optional<std::uint16_t> jpeg_stream_id;
  std::optional<EnginePicture> jpeg_frame;
  TextLayout text_layout;
  std::unique_ptr<render::FrameRenderer> renderer;
  BitmapCache bitmap_cache;
  render::MeshCache mesh_cache;

 private:
  explicit RenderEngine(std::unique_ptr<render::FrameRenderer> r) : renderer(std::move(r)) {}
  // A newly loaded movie's start: empty caches, display list and video state.
  void start_playback();
  std::vector<render::DrawItem> draw_items_;  // one frame's draw list, reused
  ComposeScratch compose_scratch_;            // composition's working lists, reused
  render::RgbaFrame spare_frame_;             // a buffer handed back by recycle_frame
};

// Sprite levels that composition expands (depths 0 to kMaxSpriteDepth).
inline constexpr std::uint32_t kMaxSpriteDepth = 10;

}  // namespace vorlux::engine
