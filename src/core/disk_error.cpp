/*
 * Separates write failures caused by the disk from other errors and words them with the folder
 * concerned. One table of errno values serves both routes: a failed system call is matched by
 * number, and FFmpeg's output is searched line by line for the matching text.
 */
#include "core/disk_error.h"

#include <cerrno>
#include <system_error>

#include "core/utf8.h"

namespace vorlux {
namespace {

struct DiskErrno {
  int err;
  std::string_view c_text;  // strerror in the C locale
};

// The texts are used only to recognise FFmpeg's lines; messages for the user are taken from the
// system by errno.
constexpr DiskErrno kDiskErrnos[] = {
    {ENOSPC, "No space left on device"}, {EDQUOT, "Disk quota exceeded"},
    {EFBIG, "File too large"},           {EROFS, "Read-only file system"},
    {EACCES, "Permission denied"},       {EPERM, "Operation not permitted"},
};

// FFmpeg's lines for an output it could not write that name no file: the
// header, a packet.
constexpr std::string_view kUnnamedOutputFailures[] = {"Could not write header for output file ",
                                                       "av_interleaved_write_frame(): "};

bool names_no_file_but_the_output(std::string_view line) {
  for (std::string_view start : kUnnamedOutputFailures) {
    if (line.find(start) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool is_disk_errno(int err) {
  for (const DiskErrno& d : kDiskErrnos) {
    if (d.err == err) return true;
  }
  return false;
}

std::string disk_error_text(int err, const std::filesystem::path& folder) {
  return std::error_code(err, std::generic_category()).message() + " (" + utf8_lossy(folder.native()) + ")";
}

AppError disk_or_io_error(int err, const std::filesystem::path& file) {
  // The folder replaces the "(os error N)" ending here; an errno outside the table, such as EIO,
  // keeps that ending.
  if (is_disk_errno(err)) return AppError::io_text(disk_error_text(err, file.parent_path()));
  return AppError::io_errno(err);
}

std::optional<int> ffmpeg_disk_errno(std::string_view diagnostics, const std::filesystem::path& output) {
  const std::string named = utf8_lossy(output.native());
  std::size_t pos = 0;
  while (pos < diagnostics.size()) {
    const std::size_t nl = diagnostics.find('\n', pos);
    const std::string_view line =
        diagnostics.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A last line without a newline is still examined, after which pos equals the size and the
    // loop ends.
    pos = nl == std::string_view::npos ? diagnostics.size() : nl + 1;
    // An empty path must not be searched for, since an empty string is found in any line and would
    // tie unrelated lines to the output.
    const bool about_output =
        names_no_file_but_the_output(line) || (!named.empty() && line.find(named) != std::string_view::npos);
    // A line such as "/in/a.swf: Permission denied" is passed over when the output is /out/a.mp4,
    // because it concerns another file.
    if (!about_output) continue;
    for (const DiskErrno& d : kDiskErrnos) {
      if (line.find(d.c_text) != std::string_view::npos) return d.err;
    }
  }
  return std::nullopt;
}

}  // namespace vorlux
