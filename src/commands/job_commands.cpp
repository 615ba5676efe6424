// The job commands: each one operation of the job manager.
#include <span>

#include "commands/app_state.h"
#include "commands/command_bodies.h"
#include "commands/dispatch.h"
#include "core/log.h"
#include "service/job_records.h"

namespace vorlux::commands {

namespace {

// Turns the outcome of a job operation into a reply: an error leaves through the macro and becomes
// the command's error, and success becomes JSON null.
Result<std::string> null_or(Status s) {
  VX_TRY_STATUS(std::move(s));
  return null_reply();
}

}  // namespace

Result<std::string> get_jobs(AppState& state, CommandArgs&) {
  // The rows need a named variable because the span passed on below only points at them.
  const std::vector<service::JobSummary> rows = state.jobs.job_summaries();
  std::string out;
  VX_TRY_STATUS(service::append_json(out, std::span<const service::JobSummary>(rows)));
  return out;
}

Result<std::string> get_job_detail(AppState& state, CommandArgs& args) {
  // An error from the lookup is returned as it stands, before any text is built.
  const service::ConversionJob job = VX_TRY(state.jobs.get_job(args.text(0)));
  std::string out;
  VX_TRY_STATUS(service::append_json(out, job));
  return out;
}

Result<std::string> update_job_settings(AppState& state, CommandArgs& args) {
  // The settings are moved out of the arguments, which is fine because a call's arguments serve a
  // single run of the body. Position 1 must stay the settings in the command's argument list.
  return null_or(state.jobs.update_job_settings(args.text(0), std::move(args.convert_settings(1))));
}

Result<std::string> start_job(AppState& state, CommandArgs& args) {
  // Logged before the attempt, so a start that is then refused also leaves a trace.
  VX_LOG_INFO(kLogTargetCommands, "[start_job] Called with job_id: {}", args.text(0));
  return null_or(state.jobs.start_job(args.text(0)));
}

// Unlike start_job, this replies null whatever becomes of the single jobs, so the page learns of
// no failure from the reply. The other commands here that act on many jobs at once reply the same
// way.
Result<std::string> start_jobs(AppState& state, CommandArgs& args) {
  state.jobs.start_jobs(args.text_list(0));
  return null_reply();
}

Result<std::string> start_all_jobs(AppState& state, CommandArgs&) {
  state.jobs.start_all_jobs();
  return null_reply();
}

Result<std::string> pause_job(AppState& state, CommandArgs& args) { return null_or(state.jobs.pause_job(args.text(0))); }

Result<std::string> resume_job(AppState& state, CommandArgs& args) {
  return null_or(state.jobs.resume_job(args.text(0)));
}

Result<std::string> cancel_job(AppState& state, CommandArgs& args) {
  return null_or(state.jobs.cancel_job(args.text(0)));
}

Result<std::string> remove_job(AppState& state, CommandArgs& args) {
  return null_or(state.jobs.remove_job(args.text(0)));
}

Result<std::string> clear_finished_jobs(AppState& state, CommandArgs&) {
  state.jobs.clear_finished_jobs();
  return null_reply();
}

Result<std::string> clear_all_jobs(AppState& state, CommandArgs&) {
  state.jobs.clear_all_jobs();
  return null_reply();
}

Result<std::string> cancel_all_jobs(AppState& state, CommandArgs&) {
  state.jobs.cancel_all_running();
  return null_reply();
}

}  // namespace vorlux::commands
