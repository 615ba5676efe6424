// The shared state behind JobManager handles, and the helpers its three
// source files share. Private to the service layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "service/job_manager.h"

namespace vorlux::service {

struct JobManager::State {
  SharedSettings settings;
  JobManagerHooks hooks;  // every member filled
  std::size_t max_concurrent = 1;

  std::mutex jobs_mu;
  std::vector<ConversionJob> jobs;
  std::mutex controls_mu;  // taken after jobs_mu when both are held
  std::vector<std::optional<pipeline::ControlFlags>> controls;
  std::mutex active_mu;  // never held with another lock
  std::set<std::string> active;
  std::mutex generations_mu;  // never held with another lock
  std::map<std::string, std::uint64_t> generations;

  std::string now_text() const { return local_timestamp(hooks.now()); }
};

// The position of the first job with exactly this id.
std::optional<std::size_t> find_job(const std::vector<ConversionJob>& jobs, std::string_view id);
std::size_t count_active(const std::vector<ConversionJob>& jobs);
AppError job_not_found(std::string_view id);

// The file stem of a movie path as text; "output" when it has none.
std::string file_stem_text(const std::filesystem::path& path);

// The first free output path for the stem in `folder`: "{stem}.{ext}" (or
// the folder "{stem}_{ext}" for image sequences), then numbered names, skipping every name
// that `listed` says a job holds and every name that exists on disk.
std::filesystem::path choose_output_path(const std::filesystem::path& folder, const std::string& stem,
                                         OutputFormat format,
                                         const std::function<bool(const std::filesystem::path&)>& listed);

// Whether a job other than the one at `skip` holds `candidate` as its output.
bool path_listed(const std::vector<ConversionJob>& jobs, const std::filesystem::path& candidate,
                 std::optional<std::size_t> skip = std::nullopt);

// Cancel, then pause off, on the flags of the slot at `position` (if any).
// The caller holds controls_mu.
void signal_cancel_locked(JobManager::State& s, std::size_t position);

// Marks every active job Cancelled and signals its run. The caller holds
// jobs_mu and controls_mu.
void cancel_active_locked(JobManager::State& s);

}  // namespace vorlux::service
