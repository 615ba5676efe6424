// How a frame file that could not be written is reported by every writer.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <string_view>

#include "core/disk_error.h"
#include "core/error.h"

namespace vorlux::engine {

// The Encoder error of a failed create or write of `file` (errno `err`): the
// disk's reason with the file's folder when the disk refused it, else
// "{what}: {system text}" (just the system text when `what` is empty).
inline AppError frame_write_failure(int err, const std::filesystem::path& file, std::string_view what) {
  if (is_disk_errno(err)) return AppError::encoder(disk_error_text(err, file.parent_path()));
  if (what.empty()) return AppError::encoder(os_error_text(err));
  return AppError::encoder(fmt::format("{}: {}", what, os_error_text(err)));
}

}  // namespace vorlux::engine
