// The user's known folders on Linux (XDG base and user directories).
// Each answers none when it cannot be had; callers pick their own fallback.
// Thread-safe: every call reads the environment and the file system afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorlux::platform {

// $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> local_data_dir();
// $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> roaming_data_dir();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> cache_dir();
// XDG_VIDEOS_DIR / XDG_DOCUMENTS_DIR from user-dirs.dirs, else $HOME/Videos,
// $HOME/Documents; none only when there is no home.
std::optional<std::filesystem::path> videos_dir();
std::optional<std::filesystem::path> documents_dir();
// The running program's own file (/proc/self/exe).
std::optional<std::filesystem::path> program_path();
// First non-empty of LC_ALL, LC_MESSAGES, LANG; empty when none is set.
std::string user_locale_name();

}  // namespace vorlux::platform
