// Image-sequence output: one image file per rendered frame, in a folder made
// for the run. PNG, JPEG and TIFF go through their libraries; BMP is written
// by hand, field by field.
//
// Frame bytes are RGBA, rows top first, width × 4 bytes a row. Both calls run
// on the calling thread and keep no state. A failed frame leaves no file
// under its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/result.h"

namespace vorlux::engine {

// Picks a folder name nobody uses yet (a numbered sibling "{name}_{n}" when
// the first choice exists) and creates it with its missing parents. The
// first choice is "{stem}_{ext}" in `output_dir`; with an explicit output
// path, that path itself when it is a folder or has no extension, else
// "{its stem}_{ext}" beside it. Making the folder is what takes its name, so
// two runs choosing at the same moment get two folders.
Result<std::filesystem::path> image_sequence_folder(const std::filesystem::path& output_dir,
                                                    const std::optional<std::filesystem::path>& explicit_path,
                                                    std::string_view stem, OutputFormat format);

// "frame_000042.png": the index padded to six digits, then the extension.
std::string sequence_frame_name(std::uint32_t index, OutputFormat format);

// Writes `folder`/sequence_frame_name(index, format), creating or replacing
// the file; the image is written under a hidden temporary name beside it and
// renamed when complete (removed on failure). bmp_seq, jpg_seq and tiff_seq are written as such, every other
// format as PNG. `quality` (percent, limited to 1..100) is used by JPEG only.
// JPEG and BMP drop alpha without compositing.
Status write_sequence_frame(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                            const std::filesystem::path& folder, std::uint32_t index, OutputFormat format,
                            std::uint8_t quality);

// Removes the files write_sequence_frame writes for the indices start to
// end (exclusive) into `folder`, whole or partial; errors ignored.
void remove_sequence_frames(const std::filesystem::path& folder, std::uint32_t start, std::uint32_t end,
                            OutputFormat format);

// The writers behind write_sequence_frame, one file each. A create or write
// the disk refuses is the disk's reason with the folder (core/disk_error.h).
Status write_png_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                      std::uint32_t width, std::uint32_t height);
Status write_tiff_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                       std::uint32_t width, std::uint32_t height);
Status write_jpeg_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                       std::uint32_t width, std::uint32_t height, std::uint8_t quality);
Status write_bmp_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                      std::uint32_t width, std::uint32_t height);

}  // namespace vorlux::engine
