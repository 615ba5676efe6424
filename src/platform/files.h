// Whole-file reads, crash-safe whole-file replacement and renames that
// never replace.
// Thread-safe: no shared state; callers serialise writes to one target.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vorlux::platform {

// The file's bytes, or none when it cannot be opened or read (or is too
// large to hold in memory).
std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces `target` with `bytes`: writes a new file in the same folder,
// flushes it to the disk, then renames it over the target, so the target
// holds either the old or the new text at any moment. The new file keeps
// the mode of the file it replaces (0600 when there was none). On failure the temporary file is removed and
// the target is unchanged.
//
// `before_rename`, when set, runs after the flush; returning false stops
// right there, leaving the temporary file behind as a crash would (for
// tests), and the call returns operation_canceled.
std::error_code write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                  const std::function<bool()>& before_rename = {});

// Gives the file or folder at `from` the name `to` only while nothing has
// that name: an existing `to` is never replaced, and the call then returns
// file_exists with `from` as it was. Atomic where the file system can refuse
// an existing name in the rename itself or in a hard link; on one that can
// do neither, the name is looked at and then renamed to, and only a name
// taken in the moment between is replaced.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vorlux::platform
