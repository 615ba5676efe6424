// The job manager's construction, its read operations, adding jobs and the
// output path rule.
#include "service/job_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "core/log.h"
#include "core/utf8.h"
#include "engine/analysis/swf_analyzer.h"
#include "engine/conversion/conversion.h"
#include "service/job_state.h"
#include "swf/swf_info.h"

namespace vorlux::service {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDefaultStem = "output";
constexpr std::string_view kUnknownContent = "Unknown";

// Fills only the empty hooks, so the rest of the manager can call each without testing it. An
// injected registry is kept as a plain pointer and must outlive its use here.
JobManagerHooks with_defaults(JobManagerHooks h) {
  if (!h.run) {
    h.run = [](const pipeline::ControlFlags& flags, std::vector<std::uint8_t> bytes, std::string stem,
               ConvertSettings settings, const AppSettings& app, std::optional<fs::path> output,
               pipeline::ProgressCallback progress) {
      return pipeline::run_conversion(flags, std::move(bytes), std::move(stem), std::move(settings), app,
                                      std::move(output), std::move(progress));
    };
  }
  if (!h.now) h.now = [] { return std::chrono::system_clock::now(); };
  if (!h.sleep) h.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  if (!h.launch) h.launch = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
  if (h.registry == nullptr) h.registry = &media::process_registry();
  return h;
}

// Were an error taken as occupied, an unreadable folder could fail every number alike and
// choose_output_path would never end.
bool exists_on_disk(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;  // an error counts as free
}

}  // namespace

// The position holds only while the caller keeps jobs_mu, since an erase shifts the later jobs.
std::optional<std::size_t> find_job(const std::vector<ConversionJob>& jobs, std::string_view id) {
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i].id == id) return i;
  return std::nullopt;
}

std::size_t count_active(const std::vector<ConversionJob>& jobs) {
  return static_cast<std::size_t>(
      std::count_if(jobs.begin(), jobs.end(), [](const ConversionJob& j) { return job_status_is_active(j.status); }));
}

AppError job_not_found(std::string_view id) { return AppError::job(fmt::format("Job {} not found", id)); }

// Only the last extension goes: "movie.final.swf" gives "movie.final". An empty path has no stem
// and gives "output".
std::string file_stem_text(const fs::path& path) {
  std::string stem = utf8_lossy(path.stem().native());
  return stem.empty() ? std::string(kDefaultStem) : stem;
}

// Counts up from 0 until a candidate is neither listed nor on disk: with 0 listed and 1 on disk,
// number 2 is returned. No file is created, so the name is taken only once a job carrying it is
// stored under jobs_mu.
fs::path choose_output_path(const fs::path& folder, const std::string& stem, OutputFormat format,
                            const std::function<bool(const fs::path&)>& listed) {
  for (std::uint64_t n = 0;; ++n) {
    fs::path candidate = numbered_output_path(folder, stem, format, n);
    if (!listed(candidate) && !exists_on_disk(candidate)) return candidate;
  }
}

// Caller holds jobs_mu. Passing skip leaves out one position, so a job does not collide with its
// own path.
bool path_listed(const std::vector<ConversionJob>& jobs, const fs::path& candidate, std::optional<std::size_t> skip) {
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (skip && *skip == i) continue;
    if (jobs[i].output_path == candidate) return true;  // component-wise, case-sensitive
  }
  return false;
}

JobManager::JobManager(SharedSettings settings, JobManagerHooks hooks) : state_(std::make_shared<State>()) {
  state_->hooks = with_defaults(std::move(hooks));
  std::uint64_t limit = 1;
  // A busy lock leaves the limit at 1. The guard ends with this statement, before settings is
  // moved away below.
  if (auto lock = settings->try_lock()) limit = (*lock)->max_concurrent_jobs;
  // A limit of 0 would refuse every start and make batch starts wait forever.
  state_->max_concurrent = limit == 0 ? 1 : static_cast<std::size_t>(limit);
  state_->settings = std::move(settings);
}

std::size_t JobManager::max_concurrent() const { return state_->max_concurrent; }

std::vector<JobSummary> JobManager::job_summaries() const {
  std::lock_guard lock(state_->jobs_mu);
  std::vector<JobSummary> rows;
  rows.reserve(state_->jobs.size());
  for (const ConversionJob& j : state_->jobs) rows.push_back(summarize(j));
  return rows;
}

Result<ConversionJob> JobManager::get_job(const std::string& job_id) const {
  std::lock_guard lock(state_->jobs_mu);
  auto at = find_job(state_->jobs, job_id);
  if (!at) return job_not_found(job_id);
  return state_->jobs[*at];
}

Result<std::string> JobManager::add_job(const fs::path& path, ConvertSettings settings) {
  State& s = *state_;
  // A read error returns here, before any lock is taken or the list is touched.
  SwfInfo info = VX_TRY(swf::load_swf_info(path));

  auto app = s.settings->lock();  // held to the end, so adds run one after another
  const fs::path folder = settings.output_dir ? *settings.output_dir : app->output_dir;
  const std::string stem = file_stem_text(path);
  const OutputFormat format = settings.output_format;
  fs::path output;
  {
    // Released right after the search so that the analysis below does not block other users of the
    // list; the settings lock stays held.
    std::lock_guard lock(s.jobs_mu);
    output = choose_output_path(folder, stem, format,
                                [&](const fs::path& c) { return path_listed(s.jobs, c); });
  }

  ConversionJob job;
  // A failed analysis does not stop the add: the job is still listed, with the error in its
  // summary, and score and convertibility keep their initial values.
  auto analysis = engine::analyze_swf_file(path);
  if (analysis) {
    job.compat_score = analysis->score;
    job.is_convertible = analysis->is_convertible;
    job.content_type = std::string(engine::content_type_display(analysis->content_type));
    job.compat_summary = analysis->summary;
  } else {
    const std::string why = analysis.error().display();
    VX_LOG_WARN(kLogTargetJobManager, "[JobManager] Compatibility analysis failed for {}: {}",
                utf8_lossy(path.native()), why);
    job.content_type = std::string(kUnknownContent);
    job.compat_summary = fmt::format("Analysis failed: {}", why);
  }
  // Id and frame count are read before info is moved into the job.
  job.id = info.id;
  job.total_frames = info.total_frames;
  job.swf_info = std::move(info);
  job.settings = std::move(settings);
  job.status = JobStatus::Pending;

  // Held to the return, so the last path test and the append are one step to other users of the
  // list.
  std::lock_guard lock(s.jobs_mu);
  // A settings change of another job may have taken the name meanwhile.
  if (path_listed(s.jobs, output)) {
    output = choose_output_path(folder, stem, format, [&](const fs::path& c) { return path_listed(s.jobs, c); });
  }
  job.output_path = std::move(output);
  std::string id = job.id;
  s.jobs.push_back(std::move(job));
  {
    // The empty slot keeps controls index-aligned with jobs. It is appended before jobs_mu is
    // released, so nobody holding that lock sees the new job without its slot.
    std::lock_guard controls(s.controls_mu);
    s.controls.emplace_back();
  }
  return id;
}

}  // namespace vorlux::service
