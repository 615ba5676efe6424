// The batch commands: each works on the batch queue under its mutex.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "commands/app_state.h"
#include "commands/command_bodies.h"
#include "commands/import.h"
#include "core/json_text.h"

namespace vorlux::commands {

namespace {

// The caller must hold batch_mutex, since the sizes are read from the queue's plain containers.
// The total counts entries of whatever status, the pending figure just the queued indices: after
// two adds to an empty queue both are 2.
std::string counts_reply(BatchQueue& q, bool with_results) {
  nlohmann::json o = nlohmann::json::object();
  o["pending_jobs"] = q.pending_queue().size();
  o["total_jobs"] = q.jobs().size();
  if (with_results) {
    o["completed_jobs"] = q.completed_count().load();
    o["failed_jobs"] = q.failed_count().load();
    o["is_running"] = q.running_flag().load();
  } else {
    o["message"] = "Batch processing started";
  }
  return o.dump();
}

}  // namespace

Result<std::string> add_batch_job(AppState& state, CommandArgs& args) {
  const std::string& text = args.text(0);
  const std::filesystem::path path(text);
  struct stat st{};
  // Checked before the lock is taken, so a slow file system does not hold up the other batch
  // commands. A stat failure of whatever cause gets this same message.
  if (names_no_file(path) || ::stat(path.c_str(), &st) != 0) return AppError::system("File not found: " + text);
  std::string id;
  {
    // The lock covers the add alone; the id is a copy, so the reply can be built after the lock is
    // released.
    std::lock_guard lock(state.batch_mutex);
    id = state.batch.add(path, std::move(args.convert_settings(1)));
  }
  return json_string(id);
}

Result<std::string> start_batch(AppState& state, CommandArgs&) {
  std::lock_guard lock(state.batch_mutex);
  return counts_reply(state.batch, false);
}

Result<std::string> get_batch_status(AppState& state, CommandArgs&) {
  std::lock_guard lock(state.batch_mutex);
  return counts_reply(state.batch, true);
}

Result<std::string> get_batch_jobs(AppState& state, CommandArgs&) {
  std::lock_guard lock(state.batch_mutex);
  // jobs() returns a reference into the queue, so the text must be finished while the lock is
  // held.
  return batch_jobs_json(state.batch.jobs());
}

Result<std::string> cancel_batch(AppState& state, CommandArgs&) {
  std::lock_guard lock(state.batch_mutex);
  state.batch.cancel_flag().store(true, std::memory_order_seq_cst);
  return null_reply();
}

Result<std::string> clear_batch_completed(AppState& state, CommandArgs&) {
  std::lock_guard lock(state.batch_mutex);
  // The entries and the indices that point at them change together here, so the lock has to span
  // the whole call.
  state.batch.clear_completed();
  return null_reply();
}

}  // namespace vorlux::commands
