// The job manager's records as the job list and the job detail show them,
// their JSON forms, and the time stamps the records carry.
//
// Plain values and pure functions; any thread. The JSON writers append
// compact JSON in field order (absent optionals as null) and fail only on a
// path that is not valid UTF-8 (kInvalidPathText), leaving a partial text
// in `out` that the caller must discard.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/records.h"
#include "core/result.h"

namespace vorlux::service {

// One job: its input, settings, output, state and the verdict of the
// compatibility analysis made when it was added.
struct ConversionJob {
  std::string id;
  SwfInfo swf_info;
  ConvertSettings settings;
  std::filesystem::path output_path;  // a folder for image sequences
  JobStatus status = JobStatus::Pending;
  std::uint32_t progress = 0;  // percent
  std::uint32_t current_frame = 0;
  std::uint32_t total_frames = 0;
  std::optional<std::string> error;
  std::optional<std::string> started_at;    // local_timestamp text
  std::optional<std::string> completed_at;  // local_timestamp text
  std::uint8_t compat_score = 0;
  bool is_convertible = false;
  std::string content_type;
  std::string compat_summary;
  bool operator==(const ConversionJob&) const = default;
};

// One row of the job list.
struct JobSummary {
  std::string job_id;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double fps = 0.0;
  JobStatus status = JobStatus::Pending;
  std::uint32_t progress = 0;  // 100 for a Completed job
  std::uint32_t current_frame = 0;
  std::uint32_t total_frames = 0;
  std::optional<std::string> error;
  std::optional<std::filesystem::path> output_path;  // only for a Completed job
  std::uint8_t compat_score = 0;
  bool is_convertible = false;
  std::string content_type;
  std::string compat_summary;
  bool operator==(const JobSummary&) const = default;
};

JobSummary summarize(const ConversionJob& job);

Status append_json(std::string& out, const ConversionJob& job);
Status append_json(std::string& out, const JobSummary& row);
// A JSON array of the rows, in list order.
Status append_json(std::string& out, std::span<const JobSummary> rows);

// The local time of `t` as RFC 3339 text: "2026-12-26T16:05:09+01:00",
// the offset always as sign, hours and minutes ("+00:00" for UTC), and a
// fraction of 3, 6 or 9 digits only when the sub-second part is not zero
// (the shortest of them that shows every non-zero digit). Follows the
// process's time zone (TZ) as tzset() last read it.
std::string local_timestamp(std::chrono::system_clock::time_point t);

}  // namespace vorlux::service
