/*
 * Gives a run its own output folder and puts finished frames into it. image_sequence_folder
 * derives a first choice from the arguments, then claims it or a numbered sibling by creating the
 * directory. write_sequence_frame picks the encoder for the format, lets it write to a hidden name
 * and renames the result into place. remove_sequence_frames rebuilds the same names to delete
 * them, so naming has to stay in the shared helpers. Nothing is remembered between calls: the
 * folder, index and format identify a frame.
 */
#include "engine/imageseq/image_sequence.h"

#include <fmt/format.h>

#include <system_error>

#include "core/log.h"
#include "core/utf8.h"
#include "engine/imageseq/frame_size.h"
#include "engine/imageseq/write_failure.h"

namespace vorlux::engine {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLog = "vorlux_lib::engine::encoder";
constexpr unsigned kMaxNumberedFolders = 10000;

// Taken means try the next name, while Failed ends the search with the reason left in the error
// code.
enum class Claim { Made, Taken, Failed };

// Makes the folder unless something has its name: the one call both tests
// and takes the name, so two runs never share a folder.
Claim claim_folder(const fs::path& p, std::error_code& ec) {
  // create_directory returns false without an error when the directory is already there, and
  // file_exists can report another kind of file under that name; both count as Taken.
  const bool made = fs::create_directory(p, ec);
  if (made) return Claim::Made;
  if (!ec || ec == std::errc::file_exists) {
    // A taken name is an expected outcome, so no stale error is left for the caller to read.
    ec.clear();
    return Claim::Taken;
  }
  return Claim::Failed;
}

// The hidden name a frame is written under until it is complete.
fs::path partial_frame_path(const fs::path& folder, std::string_view name) {
  // For example ".frame_000042.png.part", in the same folder as the final name so that the rename
  // stays within one directory.
  return folder / fmt::format(".{}.part", name);
}

// The sequence format whose files are written: PNG for any other format.
OutputFormat written_format(OutputFormat format) { return is_image_sequence(format) ? format : OutputFormat::PngSeq; }

}  // namespace

Result<fs::path> image_sequence_folder(const fs::path& output_dir, const std::optional<fs::path>& explicit_path,
                                       std::string_view stem, OutputFormat format) {
  const std::string_view ext = output_format_extension(format);
  const std::string default_name = fmt::format("{}_{}", stem, ext);
  fs::path base;
  if (!explicit_path) {
    base = output_dir / default_name;
  } else {
    std::error_code ec;
    // An existing folder is used as it is even with a dot in its name. Otherwise an extension
    // marks a file name: "/a/clip.png" becomes "/a/clip_png" for PNG. The error code only keeps
    // is_directory from throwing; its value is not read.
    if (fs::is_directory(*explicit_path, ec) || !explicit_path->has_extension()) {
      base = *explicit_path;
    } else {
      const fs::path parent = explicit_path->has_parent_path() ? explicit_path->parent_path() : output_dir;
      const std::string own_stem = explicit_path->has_stem() ? utf8_lossy(explicit_path->stem().native()) : std::string(stem);
      base = parent / fmt::format("{}_{}", own_stem, ext);
    }
  }

  const fs::path parent = base.has_parent_path() ? base.parent_path() : output_dir;
  // A path ending in a slash has no filename; default_name then stands in, and parent is that
  // folder itself.
  const std::string name = base.has_filename() ? utf8_lossy(base.filename().native()) : default_name;
  // A name of the job list's form goes on in that form ("clip_png_1" is
  // followed by "clip_png_2"); any other gets "{name}_{n}".
  const bool listed_form = name == default_name || (name.starts_with(default_name + "_") &&
                                                    name.size() > default_name.size() + 1 &&
                                                    name.find_first_not_of("0123456789", default_name.size() + 1) ==
                                                        std::string::npos);
  std::error_code ec;
  // Parents may exist already, so this step is shared between runs; only the last component is
  // claimed exclusively by claim_folder.
  if (base.has_parent_path()) fs::create_directories(parent, ec);
  if (ec && is_disk_errno(ec.value())) return frame_write_failure(ec.value(), base, {});
  fs::path chosen = base;
  // If the parents could not be made, the claim is skipped and ec keeps that first reason for the
  // message below.
  Claim claim = ec ? Claim::Failed : claim_folder(chosen, ec);
  // Only Taken continues the loop, so an error such as a missing permission is not retried under
  // thousands of names. With a base "out" that exists, the tries are "out_1", "out_2" and so on.
  for (unsigned n = 1; n <= kMaxNumberedFolders && claim == Claim::Taken; ++n) {
    chosen = listed_form ? numbered_output_path(parent, stem, format, n) : parent / fmt::format("{}_{}", name, n);
    claim = claim_folder(chosen, ec);
  }
  if (claim == Claim::Taken) return AppError::encoder("Could not allocate a unique image-sequence folder");
  if (claim == Claim::Failed && is_disk_errno(ec.value())) return frame_write_failure(ec.value(), chosen, {});
  if (claim == Claim::Failed) {
    return AppError::encoder(
        fmt::format("Failed to create image sequence folder {}: {}", utf8_lossy(chosen.native()), ec.message()));
  }
  VX_LOG_INFO(kLog, "[Encoder] Image sequence folder: {}", utf8_lossy(chosen.native()));
  return chosen;
}

std::string sequence_frame_name(std::uint32_t index, OutputFormat format) {
  // Six digits is a minimum: index 1000000 gives seven. The extension follows the format as given,
  // so the callers here pass it through written_format first.
  return fmt::format("frame_{:06}.{}", index, output_format_extension(format));
}

Status write_sequence_frame(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                            const fs::path& folder, std::uint32_t index, OutputFormat format,
                            std::uint8_t quality) {
  // Done before the name is built, so that the extension and the encoder chosen below agree when
  // the format falls back to PNG.
  format = written_format(format);
  const std::string name = sequence_frame_name(index, format);
  // Written under a hidden name and renamed once complete, so a file under
  // the frame's name is always a whole image.
  const fs::path partial = partial_frame_path(folder, name);
  Status written;
  switch (format) {
    case OutputFormat::BmpSeq:
      written = write_bmp_file(partial, rgba, width, height);
      break;
    case OutputFormat::JpgSeq:
      written = write_jpeg_file(partial, rgba, width, height, quality);
      break;
    case OutputFormat::TiffSeq:
      written = write_tiff_file(partial, rgba, width, height);
      break;
    default:
      written = write_png_file(partial, rgba, width, height);
      break;
  }
  std::error_code ec;
  if (written) {
    // Renaming replaces an older frame of the same name in one step, so a reader finds either the
    // old image or the new one.
    fs::rename(partial, folder / name, ec);
    if (!ec) return {};
    written = disk_or_io_error(ec.value(), folder / name);
  }
  // Reached when the encoder or the rename failed. The result of the removal goes to ec and is
  // dropped, so the caller gets the original error.
  fs::remove(partial, ec);
  return written;
}

void remove_sequence_frames(const fs::path& folder, std::uint32_t start, std::uint32_t end, OutputFormat format) {
  std::error_code ec;
  for (std::uint32_t i = start; i < end; ++i) {
    const std::string name = sequence_frame_name(i, written_format(format));
    // Both names are tried, since an interrupted run can leave a partial file; removing a name
    // that does not exist is not an error.
    fs::remove(folder / name, ec);
    fs::remove(partial_frame_path(folder, name), ec);
  }
}

}  // namespace vorlux::engine
