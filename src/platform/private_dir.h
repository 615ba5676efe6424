// Files that only this user may touch, for something this program will run:
// a fresh folder of mode 0700 and a file created new inside it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vorlux::platform {

// Makes `parent` (missing folders mode 0700) and in it a new folder of mode
// 0700 named `prefix` and six random characters (mkdtemp). Returns 0 and
// fills `out`, or an errno.
int make_private_dir(const std::filesystem::path& parent, const std::string& prefix, std::filesystem::path& out);

// Writes `bytes` to `path`, which must not exist yet (O_EXCL; a planted link
// is not followed), with `mode`. Returns 0 or an errno; after a failure no
// file is left.
int write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace vorlux::platform
