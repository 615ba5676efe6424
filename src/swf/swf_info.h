// SwfInfo: the per-file record the user interface shows and every job
// carries. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "swf/swf_header.h"

namespace vorlux::swf {

struct SwfInfo {
  std::string id;
  std::filesystem::path file_path;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double fps = 0.0;
  std::uint32_t total_frames = 0;
  std::uint8_t version = 0;
  bool has_audio = false;
  double duration_secs = 0.0;
};

// Cannot fail. file_name is the last component of path when it is a normal
// name ('/' and '\' both separate), lossily decoded as UTF-8, else empty.
SwfInfo build_swf_info(const SwfHeader& header, std::string id, const std::filesystem::path& path,
                       std::uint64_t file_size);

// read_swf_file(), the file's size (an Io error when its metadata cannot be
// read) and a new random UUID as id.
Result<SwfInfo> load_swf_info(const std::filesystem::path& path);

}  // namespace vorlux::swf
