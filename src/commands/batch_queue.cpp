/*
 * Keeps the batch entries in a vector in the order they were added, with a deque of positions in
 * that vector for the pending ones, and turns the entries into JSON text. Because the deque holds
 * positions and not ids, dropping entries makes a rebuild of it necessary. Status and progress are
 * read from each entry when the text is built.
 */
#include "commands/batch_queue.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/utf8.h"

namespace vorlux::commands {

namespace {

// A text as a quoted, escaped string the way a debug print shows it.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    // Plain char may be signed; bytes from 0x80 up would then be negative, pass the test for
    // control characters and be escaped. As unsigned values they are copied through, which keeps
    // UTF-8 sequences whole.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

std::string path_text(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

}  // namespace

std::string batch_status_text(const BatchJob& job) {
  switch (job.status) {
    case BatchJobStatus::Pending: return "Pending";
    case BatchJobStatus::Running: return "Running";
    case BatchJobStatus::Completed: return "Completed";
    case BatchJobStatus::Failed: return "Failed(" + debug_quoted(utf8_lossy(job.failure)) + ")";
    case BatchJobStatus::Cancelled: return "Cancelled";
  }
  return "Pending";
}

BatchQueue::BatchQueue(AppSettings settings, std::size_t limit)
    : settings_copy_(std::move(settings)),
      cancel_flag_(std::make_shared<std::atomic<bool>>(false)),
      running_flag_(std::make_shared<std::atomic<bool>>(false)),
      completed_count_(std::make_shared<std::atomic<std::uint32_t>>(0)),
      failed_count_(std::make_shared<std::atomic<std::uint32_t>>(0)),
      concurrency_limit_(std::max<std::size_t>(limit, 1)) {}

std::string BatchQueue::add(std::filesystem::path path, ConvertSettings settings) {
  // Clearing does not reset the counter: if batch_0 is dropped, the next entry is still batch_1.
  std::string id = fmt::format("batch_{}", next_number_);
  ++next_number_;
  BatchJob job;
  job.id = id;
  job.swf_path = std::move(path);
  job.settings = std::move(settings);
  // The size before the append is the position the new job is about to get: with two entries
  // present it is 2. Swapping these two pushes would make the index one too high.
  pending_queue_.push_back(batch_jobs_.size());
  batch_jobs_.push_back(std::move(job));
  return id;
}

void BatchQueue::clear_completed() {
  std::erase_if(batch_jobs_, [](const BatchJob& j) { return j.status == BatchJobStatus::Completed; });
  // Erasing moves the later entries down, so the old positions no longer fit. For Completed,
  // Pending, Pending the queue goes from 1, 2 to 0, 1.
  pending_queue_.clear();
  for (std::size_t i = 0; i < batch_jobs_.size(); ++i) {
    if (batch_jobs_[i].status == BatchJobStatus::Pending) pending_queue_.push_back(i);
  }
}

std::string batch_jobs_json(const std::vector<BatchJob>& jobs) {
  nlohmann::json list = nlohmann::json::array();
  for (const BatchJob& j : jobs) {
    nlohmann::json o = nlohmann::json::object();
    o["id"] = utf8_lossy(j.id);
    o["output_path"] = j.output_path ? nlohmann::json(path_text(*j.output_path)) : nlohmann::json(nullptr);
    o["progress"] = j.progress;
    o["status"] = batch_status_text(j);
    o["swf_path"] = path_text(j.swf_path);
    list.push_back(std::move(o));
  }
  // Non-ASCII text stays as UTF-8 instead of being escaped.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorlux::commands
