// The batch queue: a list of files, each with its own job settings, kept
// apart from the job manager's jobs. Nothing takes entries off the queue or
// runs them; the batch commands add, list, count and drop entries.
//
// A BatchQueue is not thread-safe: its holder keeps it behind a mutex and
// calls every member with that mutex held. The four flags and counters are
// atomics of their own, each held through a shared pointer, so a future
// consumer could watch them without the queue's mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/settings.h"

namespace vorlux::commands {

enum class BatchJobStatus : std::uint8_t { Pending, Running, Completed, Failed, Cancelled };

struct BatchJob {
  std::string id;
  std::filesystem::path swf_path;
  ConvertSettings settings;
  BatchJobStatus status = BatchJobStatus::Pending;
  std::string failure;  // the message of Failed
  std::uint32_t progress = 0;
  std::optional<std::filesystem::path> output_path;
  // Set by no operation; kept for a consumer of the queue.
  std::optional<std::string> error;
  std::optional<std::chrono::steady_clock::time_point> started_at;
  std::optional<std::chrono::steady_clock::time_point> completed_at;
};

// "Pending", ..., and for Failed: Failed("<message>") with the message as a
// double-quoted, backslash-escaped string.
std::string batch_status_text(const BatchJob& job);

class BatchQueue {
 public:
  // A limit of 0 counts as 1.
  BatchQueue(AppSettings settings, std::size_t limit);

  // Appends a Pending job "batch_<n>" and returns its id.
  std::string add(std::filesystem::path path, ConvertSettings settings);
  // Drops the Completed jobs and rebuilds the pending queue in list order.
  void clear_completed();

  const std::vector<BatchJob>& jobs() const { return batch_jobs_; }
  std::vector<BatchJob>& jobs_mut() { return batch_jobs_; }
  const std::deque<std::size_t>& pending_queue() const { return pending_queue_; }
  std::uint32_t next_number() const { return next_number_; }
  const AppSettings& settings_copy() const { return settings_copy_; }
  std::size_t concurrency_limit() const { return concurrency_limit_; }

  std::atomic<bool>& cancel_flag() { return *cancel_flag_; }
  std::atomic<bool>& running_flag() { return *running_flag_; }
  std::atomic<std::uint32_t>& completed_count() { return *completed_count_; }
  std::atomic<std::uint32_t>& failed_count() { return *failed_count_; }

 private:
  std::vector<BatchJob> batch_jobs_;
  std::deque<std::size_t> pending_queue_;
  std::uint32_t next_number_ = 0;
  AppSettings settings_copy_;
  std::shared_ptr<std::atomic<bool>> cancel_flag_;
  std::shared_ptr<std::atomic<bool>> running_flag_;
  std::shared_ptr<std::atomic<std::uint32_t>> completed_count_;
  std::shared_ptr<std::atomic<std::uint32_t>> failed_count_;
  std::size_t concurrency_limit_;
};

// The reply of get_batch_jobs: one object per job in list order, keys in
// ascending order; paths as text with invalid UTF-8 replaced.
std::string batch_jobs_json(const std::vector<BatchJob>& jobs);

}  // namespace vorlux::commands
