// The process-wide log: one file, one line per record, handed to the
// operating system before the logging call returns.
//
// Any thread may log. Records below Info are dropped before formatting.
// Until init_logging() (or a test's LogCapture) installs an output, records
// are dropped.
//
//   VX_LOG_INFO("vorlux_lib::engine::audio", "[Audio Pipeline] {} bytes", n);
#pragma once

#include <spdlog/spdlog.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorlux::log {

using Level = spdlog::level::level_enum;

// Size above which a file in the log folder is deleted at start-up.
inline constexpr std::uintmax_t kMaxLogFileBytes = 10'485'760;

// The log folder: <local data>/vorlux/logs, else the relative "logs".
std::filesystem::path log_dir();

// Prepares the log folder, deletes oversized files, opens "vorlux.log" for
// appending and installs it. A file that cannot be opened is fatal (exit 101).
void init_logging();
// Same, in a given folder; returns false when the file cannot be opened.
bool init_logging_in(const std::filesystem::path& dir);

// Pieces 1 to 8 of a line: "[<local time>] LEVEL target] message".
void format_log_line(std::string& out, Level level, std::string_view target, std::string_view msg,
                     const std::tm& local_time);
std::string_view level_word(Level level);

// The logger of one target, created on first use; never freed.
spdlog::logger& logger(std::string_view target);

// Collects every written line (with its line feed) for a test, beside the
// file output if any. One capture at a time.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Lines without the time stamp: "LEVEL target] message".
  std::vector<std::string> lines() const;
  bool contains(std::string_view needle) const;
};

}  // namespace vorlux::log

#define VX_LOG_AT(level, target, ...)                                 \
  do {                                                                \
    static ::spdlog::logger& vx_log_ = ::vorlux::log::logger(target); \
    if (vx_log_.should_log(level)) vx_log_.log(level, __VA_ARGS__);   \
  } while (0)

#define VX_LOG_ERROR(target, ...) VX_LOG_AT(::spdlog::level::err, target, __VA_ARGS__)
#define VX_LOG_WARN(target, ...) VX_LOG_AT(::spdlog::level::warn, target, __VA_ARGS__)
#define VX_LOG_INFO(target, ...) VX_LOG_AT(::spdlog::level::info, target, __VA_ARGS__)
#define VX_LOG_DEBUG(target, ...) VX_LOG_AT(::spdlog::level::debug, target, __VA_ARGS__)
