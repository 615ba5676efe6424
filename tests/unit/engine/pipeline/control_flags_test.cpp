/*
 * Checks that copies of ControlFlags, and single cells taken from them, see each other's writes
 * even across threads, while a newly made object starts clear and apart. It also pins the rounding
 * of progress_value.
 */
#include "engine/pipeline/control_flags.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorlux::pipeline {
namespace {

TEST(ControlFlags, NewFlagsAreClear) {
  ControlFlags f;
  EXPECT_EQ(f.state(), RunState::Created);
  EXPECT_EQ(f.progress->load(), 0u);
  EXPECT_EQ(f.current_frame->load(), 0u);
  EXPECT_FALSE(f.cancel->load());
  EXPECT_FALSE(f.pause->load());
}

TEST(ControlFlags, CopiesAndHandedOutCellsShareValues) {
  ControlFlags manager_side;
  ControlFlags run_side = manager_side;
  auto cancel_cell = run_side.cancel;  // as a render thread would hold it
  std::thread t([m = manager_side] {
    m.pause->store(true);
    m.set_state(RunState::Paused);
    m.cancel->store(true);
    m.pause->store(false);
  });
  t.join();
  EXPECT_TRUE(cancel_cell->load());
  EXPECT_FALSE(run_side.pause->load());
  EXPECT_EQ(run_side.state(), RunState::Paused);
  run_side.set_state(RunState::Cancelled);
  EXPECT_EQ(static_cast<int>(manager_side.run_state->load()), 3);
  // Fresh flags for a new run share nothing with the old ones.
  ControlFlags next;
  EXPECT_FALSE(next.cancel->load());
}

// The wanted value is done times 99 over total, rounded down and held at 99: 1 of 2 gives 49.5, so
// 49. A zero total gives 0, and the last case would overflow 32-bit arithmetic.
TEST(ControlFlags, ProgressValue) {
  struct Case {
    std::uint64_t done, total;
    std::uint32_t want;
  } cases[] = {
      {1, 2, 49}, {0, 0, 0}, {5, 5, 99}, {7, 5, 99}, {0, 10, 0}, {1, 3, 33}, {2, 3, 66}, {99, 100, 98},
      {4294967295ull, 4294967296ull, 98},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_value(c.done, c.total), c.want) << c.done << "/" << c.total;
}

}  // namespace
}  // namespace vorlux::pipeline
