// AppState: the one shared state that every command reaches the back end
// through. Built once by build_app_state(), at start-up and by the command
// tool, and kept until the program ends.
//
// Members are shared by every command task at once; each is guarded as its
// comment says. Holders of the settings copy what they need and let go.
#pragma once

#include <memory>
#include <mutex>

#include "commands/batch_queue.h"
#include "core/settings.h"
#include "core/task_pool.h"

namespace vorlux {

namespace commands {
// The application settings behind their lock, shared with the services.
struct SettingsCell {
  std::mutex mutex;
  AppSettings value;
};
}  // namespace commands

struct AppState {
  std::shared_ptr<commands::SettingsCell> settings;
  // Held over an update of the settings in memory together with its write
  // to the settings file, so that the file and memory never disagree.
  std::mutex settings_save;

  std::mutex batch_mutex;
  commands::BatchQueue batch;

  // Long blocking work: downloads, waits on the preview, job starts.
  std::shared_ptr<TaskPool> blocking;
  // The command workers; declared last so they stop first.
  std::unique_ptr<TaskPool> workers;

  explicit AppState(AppSettings loaded);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
};

// Number of command workers.
inline constexpr std::size_t kCommandWorkers = 16;
// Ceiling of the blocking pool's threads.
inline constexpr std::size_t kBlockingThreads = 512;

// The start-up order of the services: the settings behind their lock, the
// job manager, the preview thread, the batch queue from a copy of the
// settings with the limit 1, then the pools.
std::unique_ptr<AppState> build_app_state(AppSettings loaded);

// The window-close path: logs "Window closing, cancelling all running
// jobs..." and cancels every running job, ending every FFmpeg encoder.
void close_app_state(AppState& state);

}  // namespace vorlux
