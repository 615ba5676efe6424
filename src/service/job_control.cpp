// Pausing, resuming, cancelling, removing and clearing jobs, and changing a
// job's settings.
#include <fmt/format.h>

#include <thread>

#include "core/log.h"
#include "engine/pipeline/audio_only.h"
#include "service/job_manager.h"
#include "service/job_state.h"

namespace vorlux::service {
namespace fs = std::filesystem;
namespace {

// How often wait_for_runs looks at the executing runs.
constexpr std::chrono::milliseconds kRunsPollInterval{10};

bool is_finished(JobStatus s) {
  return s == JobStatus::Completed || s == JobStatus::Failed || s == JobStatus::Cancelled;
}

// Caller holds jobs_mu. The old outcome is overwritten unseen, so callers test
// job_status_is_active first.
void mark_cancelled(JobManager::State& s, ConversionJob& job) {
  job.status = JobStatus::Cancelled;
  job.error = std::string(pipeline::kCancelledText);
  job.completed_at = s.now_text();
}

// Writes pause (true) or resume (false) to the job's latest flags and turns
// Running into Paused or back.
Status set_paused(JobManager::State& s, const std::string& id, bool paused) {
  std::lock_guard lock(s.jobs_mu);
  auto at = find_job(s.jobs, id);
  if (!at) return job_not_found(id);
  {
    std::lock_guard controls(s.controls_mu);
    if (*at < s.controls.size() && s.controls[*at]) {
      const pipeline::ControlFlags& f = *s.controls[*at];
      f.pause->store(paused);
      f.set_state(paused ? pipeline::RunState::Paused : pipeline::RunState::Running);
    }
  }
  ConversionJob& job = s.jobs[*at];
  // Other statuses stay as they are and the call still succeeds: pausing a Completed job leaves it
  // Completed.
  if (paused && job.status == JobStatus::Running) job.status = JobStatus::Paused;
  if (!paused && job.status == JobStatus::Paused) job.status = JobStatus::Running;
  return {};
}

}  // namespace

// Caller holds controls_mu. A position past the end or an empty slot, as for a job not yet
// started, is left alone.
void signal_cancel_locked(JobManager::State& s, std::size_t position) {
  if (position >= s.controls.size() || !s.controls[position]) return;
  const pipeline::ControlFlags& f = *s.controls[position];
  // Cancel is set before pause is cleared, so a paused run that is released finds the cancel
  // already there.
  f.cancel->store(true);
  f.pause->store(false);
}

// Caller holds jobs_mu and controls_mu, since one index serves both lists. Statuses change at
// once, without waiting for the runs to stop.
void cancel_active_locked(JobManager::State& s) {
  for (std::size_t i = 0; i < s.jobs.size(); ++i) {
    ConversionJob& job = s.jobs[i];
    if (!job_status_is_active(job.status)) continue;
    signal_cancel_locked(s, i);
    mark_cancelled(s, job);
  }
}

// Only controls_mu is taken, so the position means the intended job only while the caller keeps
// the list from shifting.
void JobManager::signal_cancel(std::size_t position) {
  std::lock_guard controls(state_->controls_mu);
  signal_cancel_locked(*state_, position);
}

Status JobManager::pause_job(const std::string& job_id) { return set_paused(*state_, job_id, true); }
Status JobManager::resume_job(const std::string& job_id) { return set_paused(*state_, job_id, false); }

// Works in stages so that no lock is held while the encoder is ended: signal and pick the run key,
// end the process, advance the counter, mark the job.
Status JobManager::cancel_job(const std::string& job_id) {
  State& s = *state_;
  media::RunKey own_run = nullptr;
  {
    std::lock_guard lock(s.jobs_mu);
    auto at = find_job(s.jobs, job_id);
    if (!at) return job_not_found(job_id);
    std::lock_guard controls(s.controls_mu);
    signal_cancel_locked(s, *at);
    // Only an active job's own encoder is ended: other jobs' runs go on.
    if (job_status_is_active(s.jobs[*at].status) && *at < s.controls.size() && s.controls[*at]) {
      own_run = s.controls[*at]->run_key();
    }
  }
  if (own_run) s.hooks.registry->kill_run_registered(own_run);
  {
    // Advancing the counter, say from 3 to 4, makes the stopped run outdated, so its late outcome
    // can be told apart. A job without an entry gets none.
    std::lock_guard lock(s.generations_mu);
    if (auto it = s.generations.find(job_id); it != s.generations.end()) ++it->second;
  }
  // Looked up again because the list was unlocked in between: the job may have moved, gone or
  // finished, and a finished one keeps its outcome.
  std::lock_guard lock(s.jobs_mu);
  auto at = find_job(s.jobs, job_id);
  if (at && job_status_is_active(s.jobs[*at].status)) mark_cancelled(s, s.jobs[*at]);
  return {};
}

Status JobManager::remove_job(const std::string& job_id) {
  State& s = *state_;
  std::lock_guard lock(s.jobs_mu);
  auto at = find_job(s.jobs, job_id);
  if (!at) return {};
  if (job_status_is_active(s.jobs[*at].status)) {
    return AppError::job("Cannot remove a running job. Cancel it first.");
  }
  // The same position goes from both lists under both locks. Removing position 1 of 3 moves the
  // last job and its flags to 1 together; otherwise later jobs would answer to a neighbour's
  // flags.
  s.jobs.erase(s.jobs.begin() + static_cast<std::ptrdiff_t>(*at));
  std::lock_guard controls(s.controls_mu);
  if (*at < s.controls.size()) s.controls.erase(s.controls.begin() + static_cast<std::ptrdiff_t>(*at));
  return {};
}

void JobManager::clear_finished_jobs() {
  State& s = *state_;
  std::lock_guard lock(s.jobs_mu);
  std::lock_guard controls(s.controls_mu);
  // After an erase the next job slides into i, so i advances only past kept jobs. With Failed,
  // Completed, Pending, i stays 0 for two erasures, then becomes 1 and the loop ends.
  for (std::size_t i = 0; i < s.jobs.size();) {
    if (!is_finished(s.jobs[i].status)) {
      ++i;
      continue;
    }
    s.jobs.erase(s.jobs.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < s.controls.size()) s.controls.erase(s.controls.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void JobManager::cancel_all_running() {
  State& s = *state_;
  {
    std::lock_guard lock(s.jobs_mu);
    std::lock_guard controls(s.controls_mu);
    cancel_active_locked(s);
  }
  VX_LOG_INFO(kLogTargetJobManager, "[JobManager] All running jobs cancelled");
}

void JobManager::cancel_all_and_kill() {
  State& s = *state_;
  {
    // The locks are tried in the reverse of the usual order, which cannot deadlock because neither
    // attempt waits. If either is busy, no status or flag changes.
    std::unique_lock controls(s.controls_mu, std::try_to_lock);
    if (controls.owns_lock()) {
      std::unique_lock lock(s.jobs_mu, std::try_to_lock);
      if (lock.owns_lock()) cancel_active_locked(s);
    }
  }
  s.hooks.registry->kill_all_registered();
  VX_LOG_INFO(kLogTargetJobManager, "[JobManager] All jobs cancelled and FFmpeg processes killed");
}

bool JobManager::wait_for_runs(std::chrono::milliseconds limit) const {
  State& s = *state_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      // The lock covers one look and is released before the sleep, so other threads can change the
      // set meanwhile. Looking before the deadline test means a limit of 0 still checks once.
      std::lock_guard lock(s.active_mu);
      if (s.active.empty()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kRunsPollInterval);
  }
}

void JobManager::clear_all_jobs() {
  State& s = *state_;
  // Cancel flags go up before the encoders end, so a run that loses its encoder can see that it
  // was cancelled.
  cancel_all_running();
  s.hooks.registry->kill_all_registered();
  {
    std::lock_guard lock(s.jobs_mu);
    std::lock_guard controls(s.controls_mu);
    s.jobs.clear();
    s.controls.clear();
  }
  VX_LOG_INFO(kLogTargetJobManager, "[JobManager] All jobs cleared, FFmpeg processes killed");
}

Status JobManager::update_job_settings(const std::string& job_id, ConvertSettings settings) {
  State& s = *state_;
  const fs::path app_folder = s.settings->snapshot().output_dir;
  const fs::path folder = settings.output_dir ? *settings.output_dir : app_folder;
  // Held from the search to the store, so no other job can claim the path in between. The job's
  // own old path is skipped in the search and can be reused while no file exists there.
  std::lock_guard lock(s.jobs_mu);
  auto at = find_job(s.jobs, job_id);
  if (!at) return job_not_found(job_id);
  ConversionJob& job = s.jobs[*at];
  if (job_status_is_active(job.status)) return AppError::job("Cannot change settings while a job is running");
  // Other jobs' outputs count as taken, so two jobs never share a path.
  fs::path output = choose_output_path(folder, file_stem_text(job.swf_info.file_path), settings.output_format,
                                       [&](const fs::path& c) { return path_listed(s.jobs, c, *at); });
  job.settings = std::move(settings);
  job.output_path = std::move(output);
  return {};
}

}  // namespace vorlux::service
