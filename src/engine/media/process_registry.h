// The registry of running FFmpeg encoder processes, so that cancelling,
// clearing and closing the window can end them from outside the runs that
// started them.
//
// Each entry is a process id together with the child's own handle; ending an
// entry goes through the handle, so a process that has already been reaped
// (and whose id the system may have reused) is never signalled.
//
// Every method may be called from any thread; none reports a failure. The
// lock is held only while the list is read or changed (and while the two
// info lines of register and unregister are written), never while a process
// is being ended. Callers must not call in while holding a lock that a
// registry caller might also want.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/process.h"

namespace vorlux::media {

inline constexpr const char* kLogTargetProcessRegistry = "vorlux_lib::engine::process_registry";
inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// Which conversion run an entry belongs to: an address unique to the run
// while it lives (see pipeline::ControlFlags::run_key); null for none.
using RunKey = const void*;

class ProcessRegistry {
 public:
  ProcessRegistry() = default;
  ProcessRegistry(const ProcessRegistry&) = delete;
  ProcessRegistry& operator=(const ProcessRegistry&) = delete;

  // Appends an entry (the same id may stand more than once), belonging to
  // `run` when given.
  void register_pid(std::uint32_t pid, std::shared_ptr<platform::ProcessHandle> handle, RunKey run = nullptr);
  // Removes every entry with this id, keeping the order of the others.
  void unregister_pid(std::uint32_t pid);
  // Empties the registry, then ends each process that was in it, in the order
  // of registration. An id registered meanwhile stays for the next call.
  void kill_all_registered();
  // Removes the entries of one run (a null key matches nothing), then ends
  // their processes in the order of registration; the others stay.
  void kill_run_registered(RunKey run);

  // The registered ids in order.
  std::vector<std::uint32_t> registered_pids() const;

 private:
  struct Entry {
    std::uint32_t pid;
    std::shared_ptr<platform::ProcessHandle> handle;
    RunKey run = nullptr;
  };
  static void kill_entries(const std::vector<Entry>& taken);
  // False (with the error line) once the list is not trusted; mu_ held.
  bool trusted_locked() const;
  mutable std::mutex mu_;
  // Set when a change failed half-way while holding the lock; from then on
  // the list is not trusted and every operation gives up.
  bool poisoned_ = false;
  std::vector<Entry> entries_;
};

// The process-wide registry and the calls on it.
ProcessRegistry& process_registry();
void register_pid(std::uint32_t pid, std::shared_ptr<platform::ProcessHandle> handle);
void unregister_pid(std::uint32_t pid);
void kill_all_registered();

}  // namespace vorlux::media
