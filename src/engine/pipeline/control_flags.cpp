/*
 * Sets up the shared cells of a new run and turns frame counts into a percentage that stays below
 * 100.
 */
#include "engine/pipeline/control_flags.h"

namespace vorlux::pipeline {
namespace {
constexpr std::uint32_t kLastRunningPercent = 99;
}

ControlFlags::ControlFlags()
    : run_state(std::make_shared<std::atomic<std::uint8_t>>(static_cast<std::uint8_t>(RunState::Created))),
      progress(std::make_shared<std::atomic<std::uint32_t>>(0)),
      current_frame(std::make_shared<std::atomic<std::uint32_t>>(0)),
      cancel(std::make_shared<std::atomic<bool>>(false)),
      pause(std::make_shared<std::atomic<bool>>(false)) {}

std::uint32_t progress_value(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  // Also covers more frames than expected, which would otherwise exceed 99.
  if (done >= total) return kLastRunningPercent;
  // 50 of 200 frames give 24.75, cut to 24.
  double p = static_cast<double>(done) / static_cast<double>(total) * kLastRunningPercent;
  return static_cast<std::uint32_t>(p);  // 0 <= p < 99
}

}  // namespace vorlux::pipeline
