/*
 * Mounts a tmpfs of limited size and ties it to an object that detaches it and removes its folder
 * when destroyed. Free space is asked of the file system each time, and filling the disk builds on
 * that figure.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vorlux::test {

std::unique_ptr<SmallDisk> SmallDisk::mount(const std::filesystem::path& at, std::uint64_t bytes, bool read_only,
                                            std::string& why_not) {
  std::error_code ec;
  // This also returns false for a folder that already exists, so an existing one is never mounted
  // over or removed later.
  if (!std::filesystem::create_directory(at, ec)) {
    why_not = "cannot make the mount folder " + at.string() + ": " + ec.message();
    return nullptr;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  const unsigned long flags = MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
  if (::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) != 0) {
    why_not = std::string("mounting a small tmpfs needs root (CAP_SYS_ADMIN) here: ") + std::strerror(errno);
    std::filesystem::remove(at, ec);
    return nullptr;
  }
  return std::unique_ptr<SmallDisk>(new SmallDisk(at));
}

SmallDisk::~SmallDisk() {
  // Detached at once even while a file on it is still open.
  ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::uint64_t SmallDisk::free_bytes() const {
  struct statvfs st {};
  if (::statvfs(path_.c_str(), &st) != 0) return 0;
  // Blocks are counted in units of the fragment size: 10 available blocks of 4096 bytes make
  // 40960.
  return std::uint64_t{st.f_bavail} * st.f_frsize;
}

void SmallDisk::fill_leaving(std::uint64_t left) const {
  const std::uint64_t free = free_bytes();
  if (free <= left) return;
  // Append mode lets a later call with a smaller `left` extend the same file.
  const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create the filler file");
  std::vector<char> block(free - left, 'f');
  const ssize_t n = ::write(fd, block.data(), block.size());
  ::close(fd);
  // A short write counts as a failure too, since more than `left` bytes would remain free.
  if (n != static_cast<ssize_t>(block.size())) throw std::runtime_error("cannot fill the small disk");
}

}  // namespace vorlux::test
