/*
 * Keeps a mutex-guarded list of FFmpeg processes and ends all of them, or those of one run, on
 * request. Both kill calls move the wanted entries to a local list under the lock, release it, and
 * only then kill through the handles, so a slow kill holds up no other caller. A failed append
 * poisons the registry for good: registering, unregistering and killing then do nothing.
 */
#include "engine/media/process_registry.h"

#include <algorithm>
#include <new>

#include "core/log.h"

namespace vorlux::media {

void ProcessRegistry::register_pid(std::uint32_t pid, std::shared_ptr<platform::ProcessHandle> handle,
                                   RunKey run) {
  std::lock_guard lock(mu_);
  if (poisoned_) return;
  try {
    entries_.push_back({pid, std::move(handle), run});
  } catch (const std::bad_alloc&) {
    poisoned_ = true;
    return;
  }
  VX_LOG_INFO(kLogTargetProcessRegistry, "[ProcessRegistry] Registered FFmpeg PID: {}", pid);
}

void ProcessRegistry::unregister_pid(std::uint32_t pid) {
  std::lock_guard lock(mu_);
  if (poisoned_) return;
  std::erase_if(entries_, [pid](const Entry& e) { return e.pid == pid; });
  VX_LOG_INFO(kLogTargetProcessRegistry, "[ProcessRegistry] Unregistered FFmpeg PID: {}", pid);
}

void ProcessRegistry::kill_all_registered() {
  std::vector<Entry> taken;
  {
    std::lock_guard lock(mu_);
    if (!trusted_locked()) return;
    // The swap allocates nothing and empties the registry in one step, so two concurrent calls
    // cannot take the same entry.
    taken.swap(entries_);
  }
  kill_entries(taken);
}

void ProcessRegistry::kill_run_registered(RunKey run) {
  if (run == nullptr) return;
  std::vector<Entry> taken;
  {
    std::lock_guard lock(mu_);
    if (!trusted_locked()) return;
    try {
      // Copies every match before erasing one. The copies share ownership of the handles, which
      // therefore outlive the erase below.
      for (const Entry& e : entries_)
        if (e.run == run) taken.push_back(e);
    } catch (const std::bad_alloc&) {
      return;  // nothing was removed yet; the run still stops on its cancel flag
    }
    std::erase_if(entries_, [run](const Entry& e) { return e.run == run; });
  }
  kill_entries(taken);
}

bool ProcessRegistry::trusted_locked() const {
  if (!poisoned_) return true;
  VX_LOG_ERROR(kLogTargetProcessRegistry, "[ProcessRegistry] Failed to lock PID registry: {}", kPoisonedLockText);
  return false;
}

void ProcessRegistry::kill_entries(const std::vector<Entry>& taken) {
  for (const Entry& e : taken) {
    VX_LOG_INFO(kLogTargetProcessRegistry, "[ProcessRegistry] Killing FFmpeg PID: {}", e.pid);
    // An entry may carry a null handle; it is logged and removed, but there is nothing to kill.
    if (e.handle) e.handle->kill();  // a process that has already ended is no error
  }
}

std::vector<std::uint32_t> ProcessRegistry::registered_pids() const {
  std::lock_guard lock(mu_);
  std::vector<std::uint32_t> ids;
  // The result is a snapshot: other threads can change the registry as soon as the lock is
  // released.
  ids.reserve(entries_.size());
  for (const Entry& e : entries_) ids.push_back(e.pid);
  return ids;
}

ProcessRegistry& process_registry() {
  static ProcessRegistry registry;  // process-wide, lives until exit
  return registry;
}

void register_pid(std::uint32_t pid, std::shared_ptr<platform::ProcessHandle> handle) {
  process_registry().register_pid(pid, std::move(handle));
}
void unregister_pid(std::uint32_t pid) { process_registry().unregister_pid(pid); }
void kill_all_registered() { process_registry().kill_all_registered(); }

}  // namespace vorlux::media
