// A FrameSource for tests that need exact control over what the render
// side does: every frame is one flat colour derived from its index, and a
// test can make a step fail, throw, or wait until it is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/conversion/frame_source.h"

namespace vorlux::pipeline::test {

// The colour a scripted frame `index` is filled with.
inline std::uint8_t scripted_red(std::uint32_t index) { return static_cast<std::uint8_t>(index * 7 + 3); }

struct SourceScript {
  std::uint32_t total_frames = 10;
  std::optional<AppError> fail_create;
  std::optional<AppError> fail_load;
  std::optional<std::uint32_t> fail_at;   // next(i) returns an error
  std::optional<std::uint32_t> throw_at;  // next(i) throws
  // What the source was asked, in order: seeks as 1000000 + start.
  std::mutex mutex;
  std::vector<std::uint32_t> calls;
  std::atomic<std::uint32_t> rendered{0};
  // Called on the rendering thread after each frame is made.
  std::function<void(std::uint32_t index)> on_render;
  // Called on the rendering thread before frame `index` is made.
  std::function<void(std::uint32_t index)> before_render;
  // Whether the movie lets several sources share a range.
  bool any_order = true;
  std::atomic<std::uint32_t> sources{0};       // sources made
  std::atomic<std::uint32_t> shared_by{0};     // the last share_caches count
};

class ScriptedSource : public FrameSource {
 public:
  ScriptedSource(std::shared_ptr<SourceScript> script, std::uint32_t w, std::uint32_t h)
      : script_(std::move(script)), width_(w), height_(h) {}
  Status load(std::span<const std::uint8_t>) override {
    if (script_->fail_load) return *script_->fail_load;
    return {};
  }
  std::uint32_t total_frames() const override { return script_->total_frames; }
  Status seek(std::uint32_t start) override {
    record(1000000 + start);
    return {};
  }
  bool frames_in_any_order() const override { return script_->any_order; }
  void share_caches(std::uint32_t workers) override { script_->shared_by = workers; }
  Result<render::RgbaFrame> next(std::uint32_t index) override {
    if (script_->before_render) script_->before_render(index);
    record(index);
    if (script_->fail_at == index) return AppError::render("scripted failure");
    if (script_->throw_at == index) throw std::bad_alloc();
    render::RgbaFrame f;
    f.width = width_;
    f.height = height_;
    f.frame_index = index;
    f.rgba.resize(std::size_t{width_} * height_ * 4);
    for (std::size_t p = 0; p < f.rgba.size(); p += 4) {
      f.rgba[p] = scripted_red(index);
      f.rgba[p + 1] = 40;
      f.rgba[p + 2] = 200;
      f.rgba[p + 3] = 255;
    }
    ++script_->rendered;
    if (script_->on_render) script_->on_render(index);
    return f;
  }

 private:
  void record(std::uint32_t v) {
    std::lock_guard lock(script_->mutex);
    script_->calls.push_back(v);
  }
  std::shared_ptr<SourceScript> script_;
  std::uint32_t width_;
  std::uint32_t height_;
};

inline FrameSourceFactory scripted_factory(std::shared_ptr<SourceScript> script) {
  return [script](std::uint32_t w, std::uint32_t h) -> Result<std::unique_ptr<FrameSource>> {
    if (script->fail_create) return *script->fail_create;
    ++script->sources;
    return std::unique_ptr<FrameSource>(std::make_unique<ScriptedSource>(script, w, h));
  };
}

}  // namespace vorlux::pipeline::test
