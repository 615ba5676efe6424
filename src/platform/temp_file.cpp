/*
 * Writes bytes to a new file in the temporary folder and hands it to one owner, whose path stands
 * for the duty to unlink: an empty path owns nothing.
 */
#include "platform/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorlux::platform {
namespace {

constexpr mode_t kTempFileMode = 0600;

// A write may take less than asked: if 6 of 10 bytes go, the next round writes 4 from offset 6.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

TempFile& TempFile::operator=(TempFile&& o) noexcept {
  // Without this check a self-move would unlink the object's own file.
  if (this != &o) {
    reset();
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

void TempFile::reset() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

int TempFile::create(const std::string& name, std::span<const std::uint8_t> bytes, TempFile& out) {
  if (name.empty() || name.find('/') != std::string::npos) return EINVAL;
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) return ec.value() != 0 ? ec.value() : ENOENT;
  auto path = dir / name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kTempFileMode);
  if (fd < 0) return errno;
  int err = write_all(fd, bytes);
  // Closing can report a late write error, but an earlier one is kept.
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return err;
  }
  TempFile made;
  made.path_ = std::move(path);
  out = std::move(made);
  return 0;
}

}  // namespace vorlux::platform
