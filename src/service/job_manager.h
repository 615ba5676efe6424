// The job manager: the list of conversion jobs since the program started,
// their runs under a concurrency limit, and the operations of the job
// commands (add, start, pause, resume, cancel, remove, clear, settings).
//
// A JobManager is a handle: copies share one state, which lives as long as
// the last copy or the last run task. Every operation blocks the calling
// thread until it is done (the batch starts poll for a free run slot, which
// may take as long as the earlier runs) and may be called from any thread
// except a run's own. Nothing is saved; the list starts empty.
//
// Locks, in the only order in which two are ever held together: the
// settings holder, then the job list, then the control slots (one per job,
// index-aligned with the list, holding the ControlFlags of the job's latest
// run). The set of executing job ids and the per-job run counters are
// never held together with another lock, and no lock is held while
// processes are ended.
//
// Each run executes on a thread of its own (from the launcher hook), calls
// the run function with its ControlFlags, the job's output path and a
// progress callback, and records Completed (progress 100), Cancelled or
// Failed, unless the job was cancelled, removed or started again meanwhile.
// Its FFmpeg encoder is registered under its run in the process registry,
// so cancelling one job ends only that job's encoder.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/result.h"
#include "core/settings.h"
#include "core/settings_holder.h"
#include "engine/media/process_registry.h"
#include "engine/pipeline/control_flags.h"
#include "engine/pipeline/progress.h"
#include "service/job_records.h"

namespace vorlux::service {

inline constexpr const char* kLogTargetJobManager = "vorlux_lib::service::job_manager";
// A run whose error text contains this word counts as cancelled.
inline constexpr std::string_view kCancelledWord = "Cancelled";

// The conversion of one run; pipeline::run_conversion unless a test injects
// another. Called on the run's thread.
using RunFunction = std::function<Result<std::filesystem::path>(
    const pipeline::ControlFlags& flags, std::vector<std::uint8_t> swf_bytes, std::string file_stem,
    ConvertSettings settings, const AppSettings& app_settings, std::optional<std::filesystem::path> output_path,
    pipeline::ProgressCallback progress)>;

// What the manager takes from its surroundings; each empty member means the
// real thing. Tests inject them for deterministic runs.
struct JobManagerHooks {
  RunFunction run;
  // The clock of the time stamps.
  std::function<std::chrono::system_clock::time_point()> now;
  // The waits of the start loops (previous run ending, free run slot).
  std::function<void(std::chrono::milliseconds)> sleep;
  // Runs the task on a new thread and returns at once; may throw
  // std::system_error when no thread can be made. The default detaches.
  std::function<void(std::function<void()> task)> launch;
  // The registry whose processes cancel, clear and close end.
  media::ProcessRegistry* registry = nullptr;
};

class JobManager {
 public:
  // Reads max_concurrent_jobs once, now, without waiting for the settings
  // lock: a busy lock gives 1, and 0 is taken as 1. Starts no thread.
  explicit JobManager(SharedSettings settings, JobManagerHooks hooks = {});

  // The limit of Running and Paused jobs fixed at construction.
  std::size_t max_concurrent() const;

  // One row per job, in list order.
  std::vector<JobSummary> job_summaries() const;
  // A copy of the job; Job "Job {} not found" (ids match exactly).
  Result<ConversionJob> get_job(const std::string& job_id) const;

  // Reads the movie's header, picks an output path no listed job and no
  // existing file uses, runs the compatibility analysis and appends a
  // Pending job. Returns its id (the id of this read). A file that cannot be
  // read as SWF adds nothing and returns the reader's error.
  Result<std::string> add_job(const std::filesystem::path& path, ConvertSettings settings);

  // Starts one run of the job. Job errors "Job {} not found", "Max
  // concurrent jobs ({}) reached", "Job {} is already running"; an Io error
  // when the movie file cannot be read (the job is then Failed). A failing
  // start leaves the job and its run counter as they were, apart from the
  // cancel it signalled to the job's previous run.
  Status start_job(const std::string& job_id);
  // Starts each id in order, first waiting (polling) for a free run slot;
  // failures are logged and skipped. Returns after the last id.
  void start_jobs(const std::vector<std::string>& job_ids);
  // Completed, Failed and Cancelled jobs become Pending, then every Pending
  // job is started as start_jobs does.
  void start_all_jobs();

  // Sets cancel (then clears pause) on the flags of the slot at `position`.
  void signal_cancel(std::size_t position);
  // Job "Job {} not found" for an unknown id.
  Status pause_job(const std::string& job_id);
  Status resume_job(const std::string& job_id);
  // Cancel signalled; an active job becomes Cancelled "Cancelled by user",
  // its encoder is ended and its run counter advanced.
  Status cancel_job(const std::string& job_id);
  // Job "Cannot remove a running job. Cancel it first." for an active job;
  // an unknown id is no error.
  Status remove_job(const std::string& job_id);
  void clear_finished_jobs();
  // Cancels the active jobs, ends every registered encoder, empties the list.
  void clear_all_jobs();
  // Cancels the active jobs; ends no process.
  void cancel_all_running();
  // The window-close path: marks the active jobs Cancelled only when both
  // list locks are free at this moment (never waits), then ends every
  // registered encoder in any case.
  void cancel_all_and_kill();
  // Waits until no run task is executing (polling), at most `limit`;
  // whether none is. For the close, after the runs were cancelled.
  bool wait_for_runs(std::chrono::milliseconds limit) const;
  // Replaces a job's settings and picks its new output path (no other job's
  // path, no existing file). Job "Job {} not found" or "Cannot change
  // settings while a job is running".
  Status update_job_settings(const std::string& job_id, ConvertSettings settings);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vorlux::service
