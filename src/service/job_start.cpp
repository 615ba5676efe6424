// Starting jobs, the run task of each run and its progress reports.
#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "core/log.h"
#include "service/job_manager.h"
#include "service/job_state.h"
#include "service/whole_file.h"

namespace vorlux::service {
namespace fs = std::filesystem;
namespace {

// With the 100 ms interval below, start_job waits about 30 seconds at most for an earlier run to
// leave.
constexpr int kInactiveWaitPolls = 300;
constexpr std::chrono::milliseconds kInactivePollInterval{100};
constexpr std::chrono::milliseconds kFreeSlotPollInterval{500};

using StatePtr = std::shared_ptr<JobManager::State>;

// Tells whether a run task is still executing, which is not the same as the job's status: a job
// can already be marked Cancelled while its task is still winding down.
bool is_active_id(JobManager::State& s, const std::string& id) {
  std::lock_guard lock(s.active_mu);
  return s.active.count(id) != 0;
}

// Takes the id out of the executing set when the run task ends, however.
class ActiveRunGuard {
 public:
  // Owns a reference to the state, so the mutex and the set still exist when the destructor erases
  // the id.
  ActiveRunGuard(StatePtr s, std::string id) : s_(std::move(s)), id_(std::move(id)) {}
  ActiveRunGuard(const ActiveRunGuard&) = delete;
  ActiveRunGuard& operator=(const ActiveRunGuard&) = delete;
  ~ActiveRunGuard() {
    std::lock_guard lock(s_->active_mu);
    s_->active.erase(id_);
  }

 private:
  StatePtr s_;
  std::string id_;
};

// What one run needs, taken out of the job list beforehand, so the task does not depend on a
// record that may move or be removed while it works.
struct RunInput {
  ConvertSettings settings;
  std::string job_id;
  std::vector<std::uint8_t> swf_bytes;
  std::string file_stem;
  fs::path output_path;
  pipeline::ControlFlags flags;
  std::uint64_t generation = 0;
};

// Looks the job up again on each report, since it may have been removed, and drops reports for a
// job that is no longer active, so a late one cannot alter a finished record. `total` serves only
// to work out the percentage.
void report_job_progress(JobManager::State& s, const std::string& id, std::uint32_t current, std::uint32_t total) {
  std::lock_guard lock(s.jobs_mu);
  auto at = find_job(s.jobs, id);
  if (!at) return;
  ConversionJob& job = s.jobs[*at];
  if (!job_status_is_active(job.status)) return;
  job.current_frame = current;
  job.progress = pipeline::progress_value(current, total);
}

void run_job_task(StatePtr s, RunInput in) {
  {
    std::lock_guard lock(s->active_mu);
    s->active.insert(in.job_id);
  }
  // Declared before the jobs_mu lock below and so destroyed after it: the outcome is written and
  // jobs_mu released before the id leaves the active set. start_job relies on that order, and
  // active_mu is never taken while another lock is held.
  ActiveRunGuard guard(s, in.job_id);
  // One copy for the whole run; settings changed later apply to later runs.
  const AppSettings snapshot = s->settings->snapshot();

  const std::string id = in.job_id;
  JobManager::State* raw = s.get();  // the task's own reference keeps it alive
  pipeline::ProgressCallback progress = [raw, id](std::uint32_t current, std::uint32_t total) {
    report_job_progress(*raw, id, current, total);
  };
  // No lock is held during the run, because the progress callback takes jobs_mu itself.
  Result<fs::path> result = s->hooks.run(in.flags, std::move(in.swf_bytes), std::move(in.file_stem),
                                         std::move(in.settings), snapshot, in.output_path, std::move(progress));

  // Stays 0 when the id has no entry. start_job numbers runs from 1, so such a result counts as
  // stale. Likewise, if run 1 ends after a new start has raised the number to 2, its result is
  // dropped here.
  std::uint64_t now_generation = 0;
  {
    std::lock_guard lock(s->generations_mu);
    if (auto it = s->generations.find(id); it != s->generations.end()) now_generation = it->second;
  }
  if (now_generation != in.generation) {
    VX_LOG_INFO(kLogTargetJobManager, "[JobManager] Ignoring stale run result for job {} (gen {} vs {})", id,
                in.generation, now_generation);
    return;
  }

  std::lock_guard lock(s->jobs_mu);
  auto at = find_job(s->jobs, id);
  if (!at) return;
  ConversionJob& job = s->jobs[*at];
  // A cancellation already recorded stands, even if the run finished successfully in the meantime.
  if (job.status == JobStatus::Cancelled) return;
  if (result) {
    job.status = JobStatus::Completed;
    job.progress = 100;
    job.output_path = std::move(*result);
  } else {
    std::string text = result.error().display();
    // A cancelled run comes back as an ordinary error, told from a failure only by this word in
    // its display text. Error texts of the pipeline must keep the word for the status to come out
    // as Cancelled.
    job.status = text.find(kCancelledWord) != std::string::npos ? JobStatus::Cancelled : JobStatus::Failed;
    job.error = std::move(text);
  }
  job.completed_at = s->now_text();
}

// Records a start that could not go on as the job's failure, if the job is
// still the Running job that this start made.
void fail_started_job(JobManager::State& s, const std::string& id, const AppError& err) {
  std::lock_guard lock(s.jobs_mu);
  auto at = find_job(s.jobs, id);
  // A job cancelled in the meantime keeps that status instead of turning into Failed.
  if (!at || !job_status_is_active(s.jobs[*at].status)) return;
  ConversionJob& job = s.jobs[*at];
  job.status = JobStatus::Failed;
  job.error = err.display();
  job.completed_at = s.now_text();
}

AppError limit_reached(std::size_t limit) {
  return AppError::job(fmt::format("Max concurrent jobs ({}) reached", limit));
}

AppError already_running(std::string_view id) { return AppError::job(fmt::format("Job {} is already running", id)); }

// Polls without a time limit and reserves nothing: start_job tests the limit again. The lock is
// released before each sleep, since running jobs need jobs_mu to record their end and free a slot.
void wait_for_free_slot(JobManager::State& s) {
  for (;;) {
    {
      std::lock_guard lock(s.jobs_mu);
      if (count_active(s.jobs) < s.max_concurrent) return;
    }
    s.hooks.sleep(kFreeSlotPollInterval);
  }
}

}  // namespace

Status JobManager::start_job(const std::string& job_id) {
  State& s = *state_;
  // Every step takes one lock and finds the job again by its id, since the
  // list may change between steps.
  {
    std::lock_guard lock(s.jobs_mu);
    if (!find_job(s.jobs, job_id)) return job_not_found(job_id);
  }
  {
    std::lock_guard lock(s.jobs_mu);
    // An early refusal, made before the earlier run is signalled, so a start over the limit leaves
    // that run's flags alone.
    if (count_active(s.jobs) >= s.max_concurrent) return limit_reached(s.max_concurrent);
  }
  std::string stem;
  fs::path movie_path;
  ConvertSettings settings;
  fs::path output_path;
  {
    std::lock_guard lock(s.jobs_mu);
    auto at = find_job(s.jobs, job_id);
    if (!at) return job_not_found(job_id);
    const ConversionJob& job = s.jobs[*at];
    // Copied out, because a reference into the list is not valid once the lock is released.
    stem = file_stem_text(job.swf_info.file_path);
    movie_path = job.swf_info.file_path;
    settings = job.settings;
    output_path = job.output_path;
  }
  {
    std::lock_guard lock(s.jobs_mu);
    auto at = find_job(s.jobs, job_id);
    if (!at) return job_not_found(job_id);
    // jobs_mu stays held so that the position still belongs to this job when its slot is
    // signalled; the order of the two locks is the one JobManager::State prescribes.
    std::lock_guard controls(s.controls_mu);
    signal_cancel_locked(s, *at);
  }

  // The previous run of this job must have recorded its outcome and left.
  bool previous_running = is_active_id(s, job_id);
  // Sleeps with no lock held, as the old run needs jobs_mu to finish. The generation has not been
  // raised yet, so its outcome is still accepted.
  for (int i = 0; previous_running && i < kInactiveWaitPolls; ++i) {
    s.hooks.sleep(kInactivePollInterval);
    previous_running = is_active_id(s, job_id);
  }
  if (previous_running) {
    VX_LOG_WARN(kLogTargetJobManager, "[JobManager] Timed out waiting for job {} to become inactive", job_id);
    // A second run beside it would write the same output.
    return already_running(job_id);
  }

  // The limit is tested again in the hold that sets Running, so that starts
  // made at the same time never pass it together.
  pipeline::ControlFlags flags;
  {
    std::lock_guard lock(s.jobs_mu);
    auto at = find_job(s.jobs, job_id);
    if (!at) return job_not_found(job_id);
    ConversionJob& job = s.jobs[*at];
    // Another caller may have started the same job during the wait.
    if (job_status_is_active(job.status)) return already_running(job_id);
    if (count_active(s.jobs) >= s.max_concurrent) return limit_reached(s.max_concurrent);
    // Setting Running claims the slot. From here on each failure has to go through
    // fail_started_job, or the job would go on counting against the limit.
    job.status = JobStatus::Running;
    job.progress = 0;
    job.current_frame = 0;
    job.error.reset();
    job.started_at = s.now_text();
    job.completed_at.reset();
    std::lock_guard controls(s.controls_mu);
    // Controls are matched to jobs by position. The slot gets new flags in place of those
    // signalled above, and the run receives the same ones through RunInput.
    if (*at < s.controls.size()) s.controls[*at] = flags;
  }
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(s.generations_mu);
    // A new entry starts at 0, so the first run of a job gets generation 1.
    generation = ++s.generations[job_id];
  }

  // Read outside the locks, so a large movie does not hold up other calls.
  auto bytes = read_whole_file(movie_path);
  if (!bytes) {
    fail_started_job(s, job_id, bytes.error());
    return bytes.error();
  }

  RunInput input{std::move(settings), job_id, std::move(*bytes), std::move(stem), std::move(output_path),
                 flags, generation};
  try {
    // The task takes its own reference to the state, which therefore lives until the run ends even
    // if the manager goes first.
    s.hooks.launch([state = state_, in = std::move(input)]() mutable { run_job_task(std::move(state), std::move(in)); });
  } catch (const std::system_error& e) {
    AppError err = AppError::system(fmt::format("Failed to start run thread: {}", e.what()));
    fail_started_job(s, job_id, err);
    return err;
  }
  return {};
}

// Blocks the caller until the last job has been started or refused, not until the runs end. A
// refused job is logged and passed over, not tried again.
void JobManager::start_jobs(const std::vector<std::string>& job_ids) {
  for (const std::string& id : job_ids) {
    wait_for_free_slot(*state_);
    if (Status st = start_job(id); !st) {
      VX_LOG_ERROR(kLogTargetJobManager, "[JobManager] Failed to start job {} (continuing batch): {}", id,
                   st.error().display());
    }
  }
}

// Puts finished jobs back to Pending, then starts every Pending job in list order, including those
// that had never run. Jobs in other states are left as they are.
void JobManager::start_all_jobs() {
  State& s = *state_;
  std::vector<std::string> ids;
  {
    std::lock_guard lock(s.jobs_mu);
    for (ConversionJob& job : s.jobs) {
      if (job.status == JobStatus::Completed || job.status == JobStatus::Failed ||
          job.status == JobStatus::Cancelled) {
        job.status = JobStatus::Pending;
        job.progress = 0;
        job.error.reset();
        job.completed_at.reset();
      }
    }
  }
  {
    std::lock_guard lock(s.jobs_mu);
    // Collects ids rather than references, since start_jobs can wait a long time without the lock
    // while the list changes.
    for (const ConversionJob& job : s.jobs)
      if (job.status == JobStatus::Pending) ids.push_back(job.id);
  }
  start_jobs(ids);
}

}  // namespace vorlux::service
