// Where the frames of a conversion come from: one movie loaded into a render
// engine, asked for the frames of a range in order (or, for a movie whose
// frames may be prepared in any order, for frames after a seek).
//
// A FrameSource is created, used and destroyed on one thread (the render
// thread, or the run's own thread for image sequences). Call order: `load`
// once, then `seek` when the range does not start at frame 0, then `next`
// for every frame index of the range in increasing order. Indexes at or past
// the movie's last frame render the last prepared frame again.
//
// The factory lets a run be driven by something other than the real engine
// (tests do); `engine_frame_source_factory` gives the render engine, which
// finds FFmpeg for embedded video through the given settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/result.h"
#include "core/settings.h"
#include "engine/render/frame.h"

namespace vorlux::pipeline {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Loads the movie; afterwards total_frames() is its frame count.
  virtual Status load(std::span<const std::uint8_t> swf_bytes) = 0;
  virtual std::uint32_t total_frames() const = 0;
  // Forgets what was prepared and prepares min(start, total - 1) (0 for an
  // empty movie), which becomes the next frame to prepare.
  virtual Status seek(std::uint32_t start) = 0;
  // Prepares the next frame while there is one, then renders frame `index`
  // at the source's size.
  virtual Result<render::RgbaFrame> next(std::uint32_t index) = 0;
  // Takes back a frame `next` gave that the caller is done with, so that a
  // later frame may be drawn into its buffer. Optional; the default drops it.
  virtual void recycle(render::RgbaFrame frame) { (void)frame; }
  // After load: whether any frame may be prepared after a seek to it with
  // the same picture as in a run from the start, so that several sources
  // may share a range. Movies whose decoders read in order may not.
  virtual bool frames_in_any_order() const { return false; }
  // After load: the source is one of `workers` sharing a range; its caches
  // keep to their share of the budgets so the total stays as for one.
  virtual void share_caches(std::uint32_t workers) { (void)workers; }
  // After load: a way for the sources of other workers to take this loaded
  // movie without loading it again, sharing what loading built (read-only):
  // called with a new source of the same factory instead of its `load`, on
  // that source's thread, even after this source is gone or while it draws.
  // None (the default) when each source must load for itself.
  using SharedLoad = std::function<Status(FrameSource& other)>;
  virtual SharedLoad shared_load() const { return {}; }
};

using FrameSourceFactory =
    std::function<Result<std::unique_ptr<FrameSource>>(std::uint32_t width, std::uint32_t height)>;

// A render engine of the given size (the renderer chosen as the engine does).
FrameSourceFactory engine_frame_source_factory(const AppSettings& ffmpeg_settings);

}  // namespace vorlux::pipeline
