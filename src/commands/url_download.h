// Downloading one SWF file for the URL import.
//
// The body streams into "<name>.part" in the download folder, created new
// (never through a link, never over an existing file) and readable by the
// user alone; once the whole body is in and checked it is renamed to its
// final name, replacing a file of that name. On every failure the part file
// is removed. Blocking: run it on the blocking pool. Any thread, several at
// once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace vorlux::commands {

inline constexpr std::uint64_t kMaxDownloadBytes = 512ull * 1024 * 1024;

struct DownloadOptions {
  // From the request to the last byte of the body.
  std::chrono::milliseconds timeout{120'000};
  // A longer body is refused, by its announced length or while reading.
  std::uint64_t max_bytes = kMaxDownloadBytes;
  // The folder files are saved in; none: download_folder().
  std::optional<std::filesystem::path> folder;
};

// <local data>/mirelvorluxconverter/downloads, or the same below the
// temporary folder when there is no local data folder.
std::filesystem::path download_folder();

// Fetches `url` (http or https, also on every redirect, at most 10 of
// them) and saves its body when it starts with an SWF signature. Returns
// the saved file's path. Errors are Job errors ("HTTP client error: {}",
// "Download failed: {}", "Download failed with HTTP {}", "Failed to read
// download body: {}", "Downloaded file is too small to be a SWF",
// "Downloaded content is not a valid SWF (expected FWS/CWS/ZWS header)")
// or the Io error of the folder or the file.
Result<std::filesystem::path> download_swf_from_url(const std::string& url, const DownloadOptions& options = {});

}  // namespace vorlux::commands
