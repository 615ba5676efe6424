#include "commands/command_table.h"

#include <fmt/format.h>

#include <array>

#include "commands/command_bodies.h"

namespace vorlux::commands {

namespace {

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

constexpr RunsOn kTask = RunsOn::Task;
constexpr RunsOn kBlocking = RunsOn::Blocking;
constexpr ErrorKind kSystem = ErrorKind::System;

// In declaration order. Blocking rows name the answer for a blocking job
// that ended without a result.
const CommandSpec kTable[] = {
    {"get_swf_info", kPath, kTask, get_swf_info},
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
};

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : kTable) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

std::string abnormal_reply(const CommandSpec& spec, std::string_view what) {
  std::string message(what);
  if (!spec.abnormal_text.empty()) message = fmt::format(fmt::runtime(spec.abnormal_text), what);
  switch (spec.abnormal_kind) {
    case ErrorKind::Job: return AppError::job(std::move(message)).display();
    case ErrorKind::Message: return AppError::message(std::move(message)).display();
    default: return AppError::system(std::move(message)).display();
  }
}

}  // namespace vorlux::commands
