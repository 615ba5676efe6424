// Importing SWF files: scanning folders, naming downloaded files and
// remembering the folder of the last import. The import command bodies
// themselves are in the command table.
//
// Pure functions unless said otherwise; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/result.h"
#include "core/settings.h"

namespace vorlux {
struct AppState;
}

namespace vorlux::commands {

// Folders deeper than this below the scanned folder are not entered.
inline constexpr std::size_t kMaxScanDepth = 64;

// Appends the regular files with the extension "swf" (any letter case)
// below `dir` to `out`, in the order the file system lists them, each
// subfolder's files at the subfolder's place. Links are followed; a folder
// already entered (by device and inode) is not entered again, so link loops
// end. The first folder that cannot be opened or listed ends the scan with
// its Io error.
Status collect_swf_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out);

// The file name for the last segment of a URL: the segment cut before its
// first '?', when it ends with ".swf" in any ASCII letter case; else none.
std::optional<std::string> url_file_name(std::string_view segment);

// ASCII letters, digits, '-' and '.' unchanged; every other character (one
// per code point, and one per byte that is not valid UTF-8) becomes '_'.
std::string safe_file_name(std::string_view name);

// The settings an import gives its new job.
ConvertSettings import_defaults();

// Whether `path` holds a NUL byte: such a text names no file, whatever a
// system call would make of its first part.
bool names_no_file(const std::filesystem::path& path);

// The extension of the last name of `path`, ASCII letters lower-cased.
std::string lower_extension(const std::filesystem::path& path);

// Stores the folder of an import (`text` itself when it is a folder, else
// its parent) as last_import_dir and writes the settings file; nothing when
// that folder does not exist or its path is not valid UTF-8. Never fails:
// a write failure is logged and the value stays set in memory.
void remember_import_dir(AppState& state, const std::string& text);

// The folder the next import dialog opens in: last_import_dir when it names
// an existing folder, else Videos, else Documents, else output_dir.
std::filesystem::path default_import_dir(const AppSettings& settings);

}  // namespace vorlux::commands
