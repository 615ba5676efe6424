#include "engine/media/process_registry.h"

#include <algorithm>
#include <new>

#include "core/log.h"

namespace vorlux::media {

void ProcessRegistry::register_pid(std::uint32_t pid, std::shared_ptr<platform::ProcessHandle> handle) {
  std::lock_guard lock(mu_);
  if (poisoned_) return;
  try {
    entries_.push_back({pid, std::move(handle)});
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
    if (poisoned_) {
      VX_LOG_ERROR(kLogTargetProcessRegistry, "[ProcessRegistry] Failed to lock PID registry: {}",
                   kPoisonedLockText);
      return;
    }
    taken.swap(entries_);
  }
  for (const Entry& e : taken) {
    VX_LOG_INFO(kLogTargetProcessRegistry, "[ProcessRegistry] Killing FFmpeg PID: {}", e.pid);
    if (e.handle) e.handle->kill();  // a process that has already ended is no error
  }
}

std::vector<std::uint32_t> ProcessRegistry::registered_pids() const {
  std::lock_guard lock(mu_);
  std::vector<std::uint32_t> ids;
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
