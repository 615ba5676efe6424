#include "service/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

namespace vorlux::service {

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  // A text with a NUL names no file; the system call would see only its
  // first part.
  if (path.native().find('\0') != std::string::npos) return AppError::io_errno(ENOENT);
  // Opened without blocking and read only when it is a regular file: a FIFO
  // without a writer, or a device, would hold the reader up for good.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return AppError::io_errno(errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    ::close(fd);
    return AppError::io_text("not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    return AppError::io_errno(err);
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  try {
    for (;;) {
      const std::size_t have = bytes.size();
      bytes.resize(have + kChunk);
      const std::size_t got = std::fread(bytes.data() + have, 1, kChunk, f);
      bytes.resize(have + got);
      if (got < kChunk) break;
    }
  } catch (const std::bad_alloc&) {
    return AppError::io_errno(ENOMEM);
  } catch (const std::length_error&) {
    return AppError::io_errno(EFBIG);
  }
  if (std::ferror(f)) return AppError::io_errno(errno != 0 ? errno : EIO);
  return bytes;
}

}  // namespace vorlux::service
