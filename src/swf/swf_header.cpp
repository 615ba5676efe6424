/*
 * Loads a movie file and boils it down to a SwfHeader. read_swf_file() chains the two halves:
 * read_file_bytes() brings the content into memory, and read_swf_header() checks the signature,
 * decompresses and parses the tags. The first step that fails ends the run with its own message
 * prefix. The tag list is used to look for audio and is then dropped.
 */
#include "swf/swf_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "swf/tag_parser.h"

namespace vorlux::swf {
namespace {

constexpr std::size_t kMinFileBytes = 8;
constexpr std::uint32_t kTwipsPerPixel = 20;
constexpr double kFrameRateUnit = 256.0;

AppError read_failure(int err) { return AppError::swf_parse("Failed to read file: " + os_error_text(err)); }

}  // namespace

Result<SwfHeader> read_swf_header(Bytes file) {
  // This test must come first, since the signature check below indexes the first three bytes.
  if (file.size() < kMinFileBytes) return AppError::swf_parse("File too small to be a valid SWF");
  // The first letter tells the compression: F for none, C for zlib, Z for LZMA.
  const bool sig_ok = (file[0] == 'F' || file[0] == 'C' || file[0] == 'Z') && file[1] == 'W' && file[2] == 'S';
  if (!sig_ok) return AppError::swf_parse("Invalid SWF signature");

  auto buffer = decompress_swf(file);
  if (!buffer.ok()) return AppError::swf_parse("Failed to decompress SWF: " + buffer.error().text());
  auto tags = parse_tags(*buffer);
  if (!tags.ok()) return AppError::swf_parse("Failed to parse SWF: " + tags.error().text());

  SwfHeader h;
  const Rect& r = buffer->frame_size;
  // Subtracting as unsigned keeps extreme corners from overflowing a signed type: x_min -20 and
  // x_max 380 give 400 twips, so 20 pixels. A rectangle with x_max below x_min wraps to a very
  // large width. Division drops any part of a pixel.
  h.width = (static_cast<std::uint32_t>(r.x_max) - static_cast<std::uint32_t>(r.x_min)) / kTwipsPerPixel;
  h.height = (static_cast<std::uint32_t>(r.y_max) - static_cast<std::uint32_t>(r.y_min)) / kTwipsPerPixel;
  h.fps = buffer->frame_rate / kFrameRateUnit;
  h.total_frames = buffer->num_frames;
  h.version = buffer->version;
  for (const Tag& t : *tags) {
    const TagCode k = t.kind();
    if (k == TagCode::DefineSound || k == TagCode::SoundStreamHead || k == TagCode::SoundStreamHead2) {
      h.has_audio = true;
      break;
    }
  }
  return h;
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  // A text with a NUL names no file; the system call would see only its
  // first part.
  if (path.native().find('\0') != std::string::npos) return read_failure(ENOENT);
  // Opened without blocking, so that a FIFO without a writer cannot hold the
  // caller up; only regular files (and folders, whose read fails below) are
  // read, never a FIFO, socket or device that may never end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return read_failure(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    return read_failure(err);
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return AppError::swf_parse("Failed to read file: not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::vector<std::uint8_t> bytes;
  try {
    // The size is only a hint to avoid regrowing the vector; the loop below reads until end of
    // file, so a file that grows or shrinks meanwhile is still read to its actual end.
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0) {
        // A signal interrupted the call before any data arrived, so it is simply repeated.
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return read_failure(err);
      }
      if (n == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    // Either reserve() or insert() can throw, and nothing closes fd automatically, so this path
    // closes it too.
    return read_failure(ENOMEM);
  }
  ::close(fd);
  return bytes;
}

Result<SwfHeader> read_swf_file(const std::filesystem::path& path) {
  auto bytes = VX_TRY(read_file_bytes(path));
  return read_swf_header(bytes);
}

}  // namespace vorlux::swf
