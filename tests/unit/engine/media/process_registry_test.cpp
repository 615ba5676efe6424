/*
 * Exercises the registry that tracks child process ids and kills them on request. Ids are
 * registered with or without a process handle and a run key, then the remaining id list and the
 * captured log lines are compared exactly, so registration order and duplicates matter. The kill
 * tests spawn real children, kill them through the registry and then wait on them to read the exit
 * status. The last test goes through the free functions, which share one process-wide registry.
 */
#include "engine/media/process_registry.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "core/log.h"
#include "support/processes.h"

namespace vorlux::media {
namespace {

const std::string kPrefix = "INFO vorlux_lib::engine::process_registry] [ProcessRegistry] ";

// Keeps capture order but drops lines from other sources, so the exact comparisons depend on the
// registry's own output alone.
std::vector<std::string> registry_lines(const log::LogCapture& cap) {
  std::vector<std::string> out;
  for (const auto& l : cap.lines())
    if (l.find("process_registry") != std::string::npos) out.push_back(l);
  return out;
}

TEST(ProcessRegistry, RegisterAndUnregisterEveryEntryOfAnId) {
  ProcessRegistry reg;
  log::LogCapture cap;
  reg.register_pid(1234, nullptr);
  reg.register_pid(77, nullptr);
  reg.register_pid(1234, nullptr);
  EXPECT_EQ(reg.registered_pids(), (std::vector<std::uint32_t>{1234, 77, 1234}));
  // One call removes both entries of 1234 but logs a single line.
  reg.unregister_pid(1234);
  EXPECT_EQ(reg.registered_pids(), (std::vector<std::uint32_t>{77}));
  reg.unregister_pid(5);  // not there: logged, nothing changes
  EXPECT_EQ(reg.registered_pids(), (std::vector<std::uint32_t>{77}));
  EXPECT_EQ(registry_lines(cap), (std::vector<std::string>{
                                     kPrefix + "Registered FFmpeg PID: 1234\n",
                                     kPrefix + "Registered FFmpeg PID: 77\n",
                                     kPrefix + "Registered FFmpeg PID: 1234\n",
                                     kPrefix + "Unregistered FFmpeg PID: 1234\n",
                                     kPrefix + "Unregistered FFmpeg PID: 5\n",
                                 }));
}

TEST(ProcessRegistry, KillAllOnEmptyRegistryDoesNothing) {
  ProcessRegistry reg;
  log::LogCapture cap;
  reg.kill_all_registered();
  EXPECT_TRUE(registry_lines(cap).empty());
}

TEST(ProcessRegistry, KillAllEndsEachProcessInOrderAndEmptiesTheList) {
  ProcessRegistry reg;
  std::vector<platform::Child> children(3);
  for (auto& c : children) ASSERT_EQ(platform::Child::spawn("sleep", {"30"}, {}, c), 0);
  // An entry whose process has already ended and been reaped: its id may
  // belong to someone else now, and must not be signalled.
  platform::Child done;
  ASSERT_EQ(platform::Child::spawn("true", {}, {}, done), 0);
  platform::ExitStatus st;
  // Waiting before registering makes sure the process is reaped, so the registry meets a handle
  // whose id is no longer its own.
  ASSERT_EQ(done.wait(st), 0);

  log::LogCapture cap;
  // Registered in a different order from spawning, so the log check below can tell registration
  // order from spawn order.
  reg.register_pid(children[1].pid(), children[1].handle());
  reg.register_pid(done.pid(), done.handle());
  reg.register_pid(children[0].pid(), children[0].handle());
  reg.register_pid(children[2].pid(), children[2].handle());
  reg.kill_all_registered();
  EXPECT_TRUE(reg.registered_pids().empty());

  for (auto& c : children) {
    ASSERT_EQ(c.wait(st), 0);
    EXPECT_EQ(st, (platform::ExitStatus{true, SIGKILL}));
    EXPECT_TRUE(c.handle()->kill_requested());
  }
  EXPECT_FALSE(done.handle()->kill_requested());
  auto lines = registry_lines(cap);
  // Four registration lines come first, so the kill lines start at index 4. The ended process gets
  // a kill line too, although it is not signalled.
  ASSERT_EQ(lines.size(), 8u);
  const std::uint32_t order[] = {children[1].pid(), done.pid(), children[0].pid(), children[2].pid()};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(lines[4 + i], kPrefix + "Killing FFmpeg PID: " + std::to_string(order[i]) + "\n");
  // Unregistering after the kill finds nothing and changes nothing.
  reg.unregister_pid(children[0].pid());
  EXPECT_TRUE(reg.registered_pids().empty());
  children.clear();
  EXPECT_TRUE(test::child_processes().empty()) << test::describe_child_processes();
}

TEST(ProcessRegistry, KillOfOneRunEndsOnlyItsProcesses) {
  ProcessRegistry reg;
  std::vector<platform::Child> children(3);
  for (auto& c : children) ASSERT_EQ(platform::Child::spawn("sleep", {"30"}, {}, c), 0);
  // Only the addresses serve as keys; the zero values play no part.
  int run_a = 0, run_b = 0;  // two runs' keys
  reg.register_pid(children[0].pid(), children[0].handle(), &run_a);
  reg.register_pid(children[1].pid(), children[1].handle(), &run_b);
  // Registered without a key, so killing one run leaves it and only killing everything ends it.
  reg.register_pid(children[2].pid(), children[2].handle());
  reg.kill_run_registered(nullptr);  // no run: nothing
  EXPECT_EQ(reg.registered_pids().size(), 3u);
  reg.kill_run_registered(&run_a);
  EXPECT_EQ(reg.registered_pids(), (std::vector<std::uint32_t>{children[1].pid(), children[2].pid()}));
  platform::ExitStatus st;
  ASSERT_EQ(children[0].wait(st), 0);
  EXPECT_EQ(st, (platform::ExitStatus{true, SIGKILL}));
  // These two are still sleeping, so the flag is read instead of waiting, which would block until
  // the sleep ends.
  EXPECT_FALSE(children[1].handle()->kill_requested());
  EXPECT_FALSE(children[2].handle()->kill_requested());
  reg.kill_all_registered();
  EXPECT_TRUE(children[1].handle()->kill_requested());
  EXPECT_TRUE(children[2].handle()->kill_requested());
  children.clear();
  EXPECT_TRUE(test::child_processes().empty()) << test::describe_child_processes();
}

TEST(ProcessRegistry, ProcessWideRegistryIsOne) {
  EXPECT_EQ(&process_registry(), &process_registry());
  register_pid(4242, nullptr);
  EXPECT_EQ(process_registry().registered_pids(), (std::vector<std::uint32_t>{4242}));
  // The registry outlives this test, so emptying it also keeps 4242 from leaking into later users.
  kill_all_registered();
  EXPECT_TRUE(process_registry().registered_pids().empty());
}

}  // namespace
}  // namespace vorlux::media
