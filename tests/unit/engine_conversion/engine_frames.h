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
  RenderJob job;
  job.swf_bytes = std::move(movie);
  job.width = w;
  job.height = h;
  job.start_frame = start;
  job.end_frame = end;
  job.capacity = frame_queue_capacity(w, h);
  job.workers = workers;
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
