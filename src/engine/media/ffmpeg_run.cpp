/*
 * Pure functions that turn an exit status, a path, a duration or an argument list into text for
 * FFmpeg runs and their logs.
 */
#include "engine/media/ffmpeg_run.h"

#include <fmt/format.h>

#include <cstdint>

#include "core/utf8.h"

namespace vorlux::media {

std::string exit_status_text(const platform::ExitStatus& status) {
  if (status.signaled) return fmt::format("signal: {}", status.code);
  auto code = static_cast<std::int32_t>(status.code);
  // The cast back to unsigned prints the raw 32-bit pattern, so -1 reads 0xffffffff.
  if (code < 0) return fmt::format("exit code: 0x{:x}", static_cast<std::uint32_t>(code));
  return fmt::format("exit code: {}", code);
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string seconds_text(std::chrono::milliseconds ms) {
  return fmt::format("{:g}", static_cast<double>(ms.count()) / 1000.0);
}

std::string join_args(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace vorlux::media
