// How a run tells its job how far it is: called on the run's own thread with
// (units done, units in total) after each step (a frame, or one of the two
// steps of a sound-only run). It may block briefly on the job list's lock.
#pragma once

#include <cstdint>
#include <functional>

namespace vorlux::pipeline {

using ProgressCallback = std::function<void(std::uint32_t done, std::uint32_t total)>;

}  // namespace vorlux::pipeline
