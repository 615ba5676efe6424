// AppState: the one shared state that every command reaches the back end
// through. Built once by build_app_state(), at start-up and by the command
// tool, and kept until the program ends.
//
// Members are shared by every command task at once; each is guarded as its
// comment says. Holders of the settings copy what they need and let go.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "commands/batch_queue.h"
#include "core/settings.h"
#include "core/settings_holder.h"
#include "core/task_pool.h"
#include "service/job_manager.h"
#include "service/preview.h"
#include "update/endpoint.h"

namespace vorlux {

struct AppState {
  // The settings, shared with the job manager and the preview.
  SharedSettings settings;
  // Held over an update of the settings in memory together with its write
  // to the settings file, so that the file and memory never disagree.
  std::mutex settings_save;

  // Long blocking work: conversion runs, downloads, waits on the preview,
  // job starts that wait for a free run slot. Grows as needed.
  std::shared_ptr<TaskPool> blocking;

  service::JobManager jobs;
  // The preview thread's request queue; commands send through copies.
  service::PreviewService preview;

  std::mutex batch_mutex;
  commands::BatchQueue batch;

  // Where the update commands look and whom they trust. Set before the
  // first command and only read afterwards.
  update::UpdateEndpoint update_endpoint = update::built_in_endpoint();
  // Asks the program to end with an exit code: hands the request to the
  // event loop and returns. Set by the program before the first command;
  // empty where nothing owns the process's end (the command tool), and the
  // install then starts the installer without an exit request.
  std::function<void(int exit_code)> request_exit;
  // Shows a message to the user over the window: hands it to the event loop
  // and returns. Set by the program before the first command; empty where
  // there is no window (the command tool), and the message is only logged.
  std::function<void(std::string text)> show_message;

  // The command workers; declared last so they stop first.
  std::unique_ptr<TaskPool> workers;

  AppState(SharedSettings shared, service::JobManagerHooks hooks);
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
// settings with the limit 1; then the command workers. Runs are launched on
// the blocking pool unless `hooks` brings its own launcher (tests inject
// runs and launchers there).
std::unique_ptr<AppState> build_app_state(AppSettings loaded, service::JobManagerHooks hooks = {});

// The window-close path: logs "Window closing, cancelling all running
// jobs..." and cancels every running job, ending every FFmpeg encoder.
void close_app_state(AppState& state);

}  // namespace vorlux
