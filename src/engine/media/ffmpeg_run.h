// What the FFmpeg runs of the encoder module share: their time limits, the
// text of an exit status, and the text of a path in an argument list or log.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vorlux::media {

inline constexpr const char* kLogTargetEncoder = "vorlux_lib::engine::encoder";

// Upper bounds of the short FFmpeg runs; a run still going at its limit is
// ended and counts as failed. Tests pass shorter limits.
struct FfmpegTimeouts {
  std::chrono::milliseconds listing{10'000};      // "-encoders"
  std::chrono::milliseconds probe{10'000};        // one hardware-encoder probe
  std::chrono::milliseconds validation{120'000};  // the check of a written output
};

// "exit code: N" (negative 32-bit codes as 0x and lower-case hex digits),
// or "signal: N" for a process ended by a signal.
std::string exit_status_text(const platform::ExitStatus& status);

// A path as it enters an argument list or a log line: its bytes, with every
// sequence that is not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The seconds of a duration for a message: "120", "0.25".
std::string seconds_text(std::chrono::milliseconds ms);

// All arguments joined with single blanks, for the log.
std::string join_args(const std::vector<std::string>& args);

}  // namespace vorlux::media
