// The frames of a range as the render workers draw them over the real
// render engine, handed back as the conversion does so buffers are reused.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/conversion/render_thread.h"

namespace vorlux::pipeline::test {

// Sets `result` to the rendering's result (a Render error for an abnormal
// end) and `started` to the workers started.
inline std::vector<render::RgbaFrame> engine_frames(std::vector<std::uint8_t> movie, std::uint32_t w,
                                                    std::uint32_t h, std::uint32_t start, std::uint32_t end,
                                                    std::uint32_t workers, Status* result,
                                                    std::uint32_t* started = nullptr) {
  RenderJob job = render_job(std::move(movie), {}, w, h, start, end, frame_queue_capacity(w, h), workers);
  RenderWorkers run(std::move(job), engine_frame_source_factory(AppSettings::make_default()));
  std::vector<render::RgbaFrame> frames;
  while (auto f = run.next()) {
    frames.push_back(*f);
    run.give_back(std::move(*f));
  }
  auto r = run.join();
  *result = r ? *r : Status(AppError::render("abnormal end"));
  if (started) *started = run.workers_started();
  return frames;
}

}  // namespace vorlux::pipeline::test
