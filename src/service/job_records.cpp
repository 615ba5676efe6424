/*
 * Turns job records into list rows and JSON text, and makes the time text those records carry.
 * summarize flattens a job into a row; the append_json overloads write a job, one row or an array
 * of rows, the array going through the row overload. The writers append to the caller's string
 * piece by piece and stop at the first member that fails. Both object writers share the helpers
 * for optional text and for the closing analysis members, so those parts keep one form. No state
 * is kept between calls.
 */
#include "service/job_records.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

#include "core/json_number.h"
#include "core/json_text.h"
#include "core/record_json.h"

namespace vorlux::service {
namespace {

void append_optional_text(std::string& out, const std::optional<std::string>& v) {
  if (v) {
    append_json_string(out, *v);
  } else {
    out += "null";
  }
}

// The analysis members that close both records.
void append_compat_members(std::string& out, std::uint8_t score, bool convertible, const std::string& type,
                           const std::string& summary) {
  append_json_key(out, "compat_score");
  // Widened first because std::uint8_t is usually a character type, and the score has to go out as
  // a number.
  append_json_uint(out, unsigned{score});
  append_json_key(out, "is_convertible");
  append_json_bool(out, convertible);
  append_json_key(out, "content_type");
  append_json_string(out, type);
  append_json_key(out, "compat_summary");
  append_json_string(out, summary);
}

constexpr long kNanosPerMilli = 1'000'000;
constexpr long kNanosPerMicro = 1'000;
constexpr long kSecondsPerHour = 3600;
constexpr long kSecondsPerMinute = 60;

}  // namespace

JobSummary summarize(const ConversionJob& job) {
  JobSummary s;
  s.job_id = job.id;
  s.file_name = job.swf_info.file_name;
  s.file_size = job.swf_info.file_size;
  s.width = job.swf_info.width;
  s.height = job.swf_info.height;
  s.fps = job.swf_info.fps;
  s.status = job.status;
  const bool completed = job.status == JobStatus::Completed;
  s.progress = completed ? 100 : job.progress;
  s.current_frame = job.current_frame;
  s.total_frames = job.total_frames;
  s.error = job.error;
  // A job holds its planned output path before it has run, so the row shows the path only once the
  // status says the output is there.
  if (completed) s.output_path = job.output_path;
  s.compat_score = job.compat_score;
  s.is_convertible = job.is_convertible;
  s.content_type = job.content_type;
  s.compat_summary = job.compat_summary;
  return s;
}

Status append_json(std::string& out, const ConversionJob& job) {
  out.push_back('{');
  append_json_key(out, "id", true);
  append_json_string(out, job.id);
  append_json_key(out, "swf_info");
  // Qualified to reach the record writers of the outer namespace rather than the overloads
  // declared in this one.
  VX_TRY_STATUS(vorlux::append_json(out, job.swf_info));
  append_json_key(out, "settings");
  VX_TRY_STATUS(vorlux::append_json(out, job.settings));
  append_json_key(out, "output_path");
  VX_TRY_STATUS(append_json_path(out, job.output_path));
  // The status member gets its comma by hand; the members written through append_json_key do not
  // need one here.
  out.push_back(',');
  append_status_member(out, job.status);
  append_json_key(out, "progress");
  append_json_uint(out, job.progress);
  append_json_key(out, "current_frame");
  append_json_uint(out, job.current_frame);
  append_json_key(out, "total_frames");
  append_json_uint(out, job.total_frames);
  append_json_key(out, "error");
  append_optional_text(out, job.error);
  append_json_key(out, "started_at");
  append_optional_text(out, job.started_at);
  append_json_key(out, "completed_at");
  append_optional_text(out, job.completed_at);
  append_compat_members(out, job.compat_score, job.is_convertible, job.content_type, job.compat_summary);
  out.push_back('}');
  return {};
}

Status append_json(std::string& out, const JobSummary& row) {
  out.push_back('{');
  append_json_key(out, "job_id", true);
  append_json_string(out, row.job_id);
  append_json_key(out, "file_name");
  append_json_string(out, row.file_name);
  append_json_key(out, "file_size");
  append_json_uint(out, row.file_size);
  append_json_key(out, "width");
  append_json_uint(out, row.width);
  append_json_key(out, "height");
  append_json_uint(out, row.height);
  append_json_key(out, "fps");
  append_json_number(out, row.fps);
  out.push_back(',');
  append_status_member(out, row.status);
  append_json_key(out, "progress");
  append_json_uint(out, row.progress);
  append_json_key(out, "current_frame");
  append_json_uint(out, row.current_frame);
  append_json_key(out, "total_frames");
  append_json_uint(out, row.total_frames);
  append_json_key(out, "error");
  append_optional_text(out, row.error);
  append_json_key(out, "output_path");
  if (row.output_path) {
    VX_TRY_STATUS(append_json_path(out, *row.output_path));
  } else {
    out += "null";
  }
  append_compat_members(out, row.compat_score, row.is_convertible, row.content_type, row.compat_summary);
  out.push_back('}');
  return {};
}

Status append_json(std::string& out, std::span<const JobSummary> rows) {
  out.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The comma goes before every row but the first, so an empty span gives "[]".
    if (i) out.push_back(',');
    VX_TRY_STATUS(append_json(out, rows[i]));
  }
  out.push_back(']');
  return {};
}

std::string local_timestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  // Rounds down, not toward zero, so the remainder is never negative: 0.25 s before the epoch
  // becomes second -1 plus 750,000,000 ns.
  const auto secs = floor<seconds>(since);
  const long nanos = static_cast<long>(duration_cast<nanoseconds>(since - secs).count());
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // Fills this call's own tm, where localtime would use a buffer shared between threads.
  localtime_r(&tt, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // Tries the coarsest unit first. 250,000,000 ns gives ".250", 1,500,000 gives ".001500" and
    // 1,001 gives ".000001001"; the zero padding keeps the digits in their decimal places.
    if (nanos % kNanosPerMilli == 0) {
      out += fmt::format(".{:03}", nanos / kNanosPerMilli);
    } else if (nanos % kNanosPerMicro == 0) {
      out += fmt::format(".{:06}", nanos / kNanosPerMicro);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  const long offset = tm.tm_gmtoff;
  // Hours and minutes are split from the magnitude, so the sign is written once: -12600 s gives 3
  // h and 1800 s left, hence "-03:30".
  const long mag = offset < 0 ? -offset : offset;
  out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', mag / kSecondsPerHour,
                     (mag % kSecondsPerHour) / kSecondsPerMinute);
  return out;
}

}  // namespace vorlux::service
