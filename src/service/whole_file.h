// Reading a movie file whole, for a run or the preview.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"

namespace vorlux::service {

// The file's bytes, or an Io error with the system's text (also when the
// file is too large to hold in memory).
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

}  // namespace vorlux::service
