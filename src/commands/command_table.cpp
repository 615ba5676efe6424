/*
 * Describes the commands in one static table and answers questions about it. A row joins a
 * command's name with its arguments, the place where it runs and the function that does the work;
 * some rows add how an abnormal end is to be worded. find_command() gets the row for a name, and
 * abnormal_reply() turns a row's error kind and text pattern into the reply. The table is
 * constant, so lookups need no lock.
 */
#include "commands/command_table.h"

#include <fmt/format.h>

#include <array>

#include "commands/command_bodies.h"

namespace vorlux::commands {

namespace {

// The position in each of these lists is the index by which a body fetches the argument. For
// kPathSettings, add_batch_job reads the path as text(0) and the settings as convert_settings(1),
// so reordering a list means changing the bodies that use it.
constexpr ArgSpec kPaths[] = {{"paths", ArgType::TextList}};
constexpr ArgSpec kUrl[] = {{"url", ArgType::Text}};
constexpr ArgSpec kPath[] = {{"path", ArgType::Text}};
constexpr ArgSpec kJobId[] = {{"jobId", ArgType::Text}};
constexpr ArgSpec kJobIdSettings[] = {{"jobId", ArgType::Text}, {"settings", ArgType::ConvertSettings}};
constexpr ArgSpec kJobIds[] = {{"jobIds", ArgType::TextList}};
constexpr ArgSpec kFrame[] = {{"frame", ArgType::U32}};
constexpr ArgSpec kAppSettings[] = {{"settings", ArgType::AppSettings}};
constexpr ArgSpec kPathSettings[] = {{"path", ArgType::Text}, {"settings", ArgType::ConvertSettings}};
constexpr ArgSpec kData[] = {{"data", ArgType::ByteList}};
constexpr ArgSpec kDownloadUrl[] = {{"downloadUrl", ArgType::Text}};

constexpr RunsOn kTask = RunsOn::Task;
constexpr RunsOn kBlocking = RunsOn::Blocking;
// These two name the error kind in the blocking rows; abnormal_reply() chooses the kind of error
// by them.
constexpr ErrorKind kSystem = ErrorKind::System;
constexpr ErrorKind kPlain = ErrorKind::Message;

// In declaration order. Blocking rows name the answer for a blocking job
// that ended without a result.
const CommandSpec kTable[] = {
    {"add_files", kPaths, kTask, add_files},
    {"add_swf_from_url", kUrl, kBlocking, add_swf_from_url, ErrorKind::Job, "Download task failed: {}"},
    {"add_folder", kPath, kTask, add_folder},
    {"remove_job", kJobId, kTask, remove_job},
    {"get_swf_info", kPath, kTask, get_swf_info},
    {"get_jobs", {}, kTask, get_jobs},
    {"get_job_detail", kJobId, kTask, get_job_detail},
    {"update_job_settings", kJobIdSettings, kTask, update_job_settings},
    {"start_job", kJobId, kTask, start_job},
    {"start_all_jobs", {}, kBlocking, start_all_jobs},
    {"start_jobs", kJobIds, kBlocking, start_jobs},
    {"pause_job", kJobId, kTask, pause_job},
    {"resume_job", kJobId, kTask, resume_job},
    {"cancel_job", kJobId, kTask, cancel_job},
    {"clear_finished_jobs", {}, kTask, clear_finished_jobs},
    {"clear_all_jobs", {}, kTask, clear_all_jobs},
    {"cancel_all_jobs", {}, kTask, cancel_all_jobs},
    {"load_preview", kPath, kBlocking, load_preview, kSystem, "Preview load failed: {}"},
    {"get_preview_frame", {}, kBlocking, get_preview_frame, kSystem, "Preview frame failed: {}"},
    {"advance_preview_frame", {}, kBlocking, advance_preview_frame, kSystem, "Preview advance failed: {}"},
    {"seek_preview", kFrame, kBlocking, seek_preview, kSystem, "Preview seek failed: {}"},
    {"get_preview_info", {}, kBlocking, get_preview_info, kSystem, "Preview info failed: {}"},
    {"unload_preview", {}, kTask, unload_preview},
    {"get_preview_audio_path", {}, kBlocking, get_preview_audio_path, kSystem, "Preview audio path failed: {}"},
    {"get_settings", {}, kTask, get_settings},
    {"get_swf_import_dir", {}, kTask, get_swf_import_dir},
    {"save_settings", kAppSettings, kTask, save_settings},
    {"get_output_formats", {}, kTask, get_output_formats},
    {"open_output_folder", {}, kTask, open_output_folder},
    {"add_batch_job", kPathSettings, kTask, add_batch_job},
    {"start_batch", {}, kTask, start_batch},
    {"get_batch_status", {}, kTask, get_batch_status},
    {"get_batch_jobs", {}, kTask, get_batch_jobs},
    {"cancel_batch", {}, kTask, cancel_batch},
    {"clear_batch_completed", {}, kTask, clear_batch_completed},
    {"analyze_swf", kPath, kTask, analyze_swf},
    {"analyze_swf_bytes", kData, kTask, analyze_swf_bytes},
    {"get_preferred_locale", {}, RunsOn::Inline, get_preferred_locale},
    {"take_pending_ui_locale", {}, RunsOn::Inline, take_pending_ui_locale},
    {"check_app_update_cmd", {}, kBlocking, check_app_update_cmd, kPlain, "Update check task failed: {}"},
    {"install_app_update", kDownloadUrl, kBlocking, install_app_update, kPlain, "Update install task failed: {}"},
};

}  // namespace

// The view refers to static storage, so it stays valid until the program ends.
std::span<const CommandSpec> command_table() { return kTable; }

// Compares whole names, case included, in table order, so the first of two equal names would win.
// An unknown name gives nullptr, which the caller has to check. The pointer leads into the static
// table and may be kept.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : kTable) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// Words the reply for a command that ended without a result of its own. For seek_preview and the
// cause "stopped", the message becomes "Preview seek failed: stopped" and is then displayed as a
// system error.
std::string abnormal_reply(const CommandSpec& spec, std::string_view what) {
  std::string message(what);
  // The pattern comes from the table, so fmt::runtime is needed to pass it without a compile-time
  // check. Just one value is supplied: a pattern with a second {} would throw here. A row with an
  // empty pattern uses the cause unchanged.
  if (!spec.abnormal_text.empty()) message = fmt::format(fmt::runtime(spec.abnormal_text), what);
  switch (spec.abnormal_kind) {
    case ErrorKind::Job: return AppError::job(std::move(message)).display();
    case ErrorKind::Message: return AppError::message(std::move(message)).display();
    // Kinds other than Job and Message end up here, so a row with a further kind would be reported
    // as a system error until it gets its own case.
    default: return AppError::system(std::move(message)).display();
  }
}

}  // namespace vorlux::commands
