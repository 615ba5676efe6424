// The control block of one conversion run: the only way the job manager
// steers a run, and the way the run reports where it is.
//
// Each value is an atomic in its own reference-counted cell, so one value can
// be handed to another thread on its own; the block itself is shared (copy it,
// or hold it in a shared_ptr) between the job manager and the run. No lock:
// every read is an atomic load and every write a sequentially consistent
// store or exchange. A writer that sets two values keeps a fixed order:
// cancelling sets `cancel` before clearing `pause`; pausing and resuming set
// `pause` before `run_state`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vorlux::pipeline {

enum class RunState : std::uint8_t {
  Created = 0,
  Running = 1,
  Paused = 2,
  Cancelled = 3,
  Done = 4,
};

struct ControlFlags {
  // Fresh cells: state Created, progress 0, frame 0, neither flag set.
  ControlFlags();

  RunState state() const { return static_cast<RunState>(run_state->load()); }
  void set_state(RunState s) const { run_state->store(static_cast<std::uint8_t>(s)); }
  // The same address for every copy of one block, unique while it lives:
  // what the run's processes are registered under.
  const void* run_key() const { return cancel.get(); }

  std::shared_ptr<std::atomic<std::uint8_t>> run_state;
  std::shared_ptr<std::atomic<std::uint32_t>> progress;       // percent 0-100
  std::shared_ptr<std::atomic<std::uint32_t>> current_frame;  // last frame handed to the encoder side
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<std::atomic<bool>> pause;
};

// Progress percent of `done` frames out of `total`: 0 when there are none,
// 99 once all are done (100 is kept for the end of the run), else
// done / total x 99 truncated.
std::uint32_t progress_value(std::uint64_t done, std::uint64_t total);

}  // namespace vorlux::pipeline
