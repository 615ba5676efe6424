// Failed writes that the disk refused, said the same way by every step that
// writes: the system's reason and the folder the write went to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vorlux {

// Whether an errno of a failed create, write, close or rename is the disk's
// doing rather than the data's: a full disk or quota, a file too large for
// it, a folder or file system that may not be written.
bool is_disk_errno(int err);

// "No space left on device (/home/me/out)": the system's text of `err` and
// the folder.
std::string disk_error_text(int err, const std::filesystem::path& folder);

// The Io error of a create, write or rename of `file` that failed with
// `err`: the disk's reason with the file's folder when the disk refused it,
// else the system's text.
AppError disk_or_io_error(int err, const std::filesystem::path& file);

// The disk errno that FFmpeg's diagnostics report for writing `output`: the
// first line that carries the text FFmpeg prints for such an errno and
// names `output` or is FFmpeg's failed header or packet write. FFmpeg prints these
// texts in the C locale whatever this program's. None when no line does.
std::optional<int> ffmpeg_disk_errno(std::string_view diagnostics, const std::filesystem::path& output);

}  // namespace vorlux
