// The real frame source: a render engine with the callers' frame cursor.
#include <algorithm>
#include <utility>

#include "engine/conversion/frame_source.h"
#include "engine/render_engine/swf_render_engine.h"

namespace vorlux::pipeline {
namespace {

// Adapts a render engine to the frame source calls. The engine's `prepare_cursor` is the position
// kept between calls: seek sets it and next moves it on by one. The index given to next only
// chooses what to render and does not move the cursor, so the caller has to seek before it skips
// frames.
class EngineFrameSource final : public FrameSource {
 public:
  explicit EngineFrameSource(engine::RenderEngine e) : engine_(std::move(e)) {}

  Status load(std::span<const std::uint8_t> swf_bytes) override { return engine_.load_swf(swf_bytes); }
  std::uint32_t total_frames() const override { return engine_.total_frames; }

  Status seek(std::uint32_t start) override {
    engine_.reset();
    const std::uint32_t total = engine_.total_frames;
    const std::uint32_t s = total == 0 ? 0 : std::min(start, total - 1);
    // Preparing s here does not use it up: the cursor stays at s, so the following next prepares s
    // again before rendering. With 10 frames, seek(12) gives s = 9, and next then moves the cursor
    // to 10.
    VX_TRY_STATUS(engine_.prepare_frame(s));
    engine_.prepare_cursor = s;
    return {};
  }

  Result<render::RgbaFrame> next(std::uint32_t index) override {
    if (engine_.prepare_cursor < engine_.total_frames) {
      VX_TRY_STATUS(engine_.prepare_frame(engine_.prepare_cursor));
      ++engine_.prepare_cursor;
    }
    return engine_.render_frame(index);
  }

  void recycle(render::RgbaFrame frame) override { engine_.recycle_frame(std::move(frame)); }

  // Video-based movies read their stream in order, and a JPEG stream
  // replaces one bitmap frame after frame: such frames depend on the ones
  // before. Every other frame comes from the timeline compiled at load.
  bool frames_in_any_order() const override {
    return engine_.movie && !engine_.is_video_swf && !engine_.jpeg_stream_id && engine_.video_stream_defs.empty();
  }

  SharedLoad shared_load() const override {
    std::optional<engine::SharedMovie> shared = engine_.shared_movie();
    if (!shared) return {};
    // The closure owns its hold on the movie and captures nothing of this source, so it can be
    // called after this source is destroyed.
    return [movie = std::move(*shared)](FrameSource& other) -> Status {
      auto* engine_source = dynamic_cast<EngineFrameSource*>(&other);
      if (engine_source == nullptr) return AppError::render("A shared movie can only be taken by a render engine");
      engine_source->engine_.load_shared(movie);
      return {};
    };
  }

  void share_caches(std::uint32_t workers) override {
    if (workers <= 1) return;
    engine_.mesh_cache = render::MeshCache(render::MeshCache::kDefaultByteBudget / workers);
  }

 private:
  engine::RenderEngine engine_;
};

}  // namespace

FrameSourceFactory engine_frame_source_factory(const AppSettings& ffmpeg_settings) {
  // The settings are captured by copy, so the factory may outlive the caller's reference. Each
  // call makes an engine of its own.
  return [ffmpeg_settings](std::uint32_t width, std::uint32_t height) -> Result<std::unique_ptr<FrameSource>> {
    engine::RenderEngine engine = VX_TRY(engine::RenderEngine::create(width, height));
    engine.ffmpeg_settings = ffmpeg_settings;
    return std::unique_ptr<FrameSource>(std::make_unique<EngineFrameSource>(std::move(engine)));
  };
}

}  // namespace vorlux::pipeline
