/*
 * Turns a parsed header into the SwfInfo record. load_swf_info() reads the movie first, then asks
 * the system for the file size, and passes both with a fresh id to build_swf_info(), which touches
 * no file and derives the display name and the duration.
 */
#include "swf/swf_info.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/utf8.h"
#include "core/uuid.h"

namespace vorlux::swf {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Works on a copy of the path, cutting it from the end: "a/b/./" becomes "a/b/.", then "a/b/",
// then "a/b", which gives "b".
std::string last_component(std::string path) {
  // Trailing separators and "." components name nothing of their own.
  for (;;) {
    while (!path.empty() && is_separator(path.back())) path.pop_back();
    if (path.size() >= 2 && path.back() == '.' && is_separator(path[path.size() - 2])) {
      path.pop_back();
      continue;
    }
    break;
  }
  const std::size_t sep = path.find_last_of("/\\");
  const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
  std::string name = path.substr(start);
  if (name.empty() || name == "." || name == "..") return {};
  // A Windows drive prefix such as "C:" is not a name.
  if (start == 0 && name.size() == 2 && name[1] == ':') return {};
  return utf8_lossy(name);
}

}  // namespace

SwfInfo build_swf_info(const SwfHeader& header, std::string id, const std::filesystem::path& path,
                       std::uint64_t file_size) {
  SwfInfo info;
  info.id = std::move(id);
  info.file_path = path;
  info.file_name = last_component(path.native());
  info.file_size = file_size;
  info.width = header.width;
  info.height = header.height;
  info.fps = header.fps;
  info.total_frames = header.total_frames;
  info.version = header.version;
  info.has_audio = header.has_audio;
  // A frame rate of zero would divide by zero, so such a movie gets duration 0. Otherwise 240
  // frames at 24 fps give 10 seconds.
  info.duration_secs = header.fps > 0.0 ? static_cast<double>(header.total_frames) / header.fps : 0.0;
  return info;
}

Result<SwfInfo> load_swf_info(const std::filesystem::path& path) {
  const SwfHeader header = VX_TRY(read_swf_file(path));
  struct stat st{};
  // The size comes from a second look at the path, so it can differ from the bytes parsed if the
  // file changes in between.
  if (::stat(path.c_str(), &st) != 0) return AppError::io_errno(errno);
  return build_swf_info(header, new_uuid_v4(), path, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace vorlux::swf
