/*
 * Creates a private folder and writes a new file, reporting the first failure as an errno.
 */
#include "platform/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vorlux::platform {

int make_private_dir(const std::filesystem::path& parent, const std::string& prefix, std::filesystem::path& out) {
  std::filesystem::path built;
  // Walks the path from its root, making one level at a time. EEXIST passes, so folders already
  // there keep their mode.
  for (const auto& part : parent) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  // mkdtemp replaces the six X in place, so it needs a writable string, which afterwards holds the
  // real name.
  std::string tmpl = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return errno;
  out = tmpl;
  return 0;
}

int write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int err = 0;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && err == 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // An interrupted write leaves err at 0 and is tried again; another error ends the loop
      // through its condition.
      if (errno != EINTR) err = errno;
      continue;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The mode is asked for again: the creation mode passed the umask.
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // Reached only when the open above created the file, so a file that was there before is never
  // removed.
  if (err != 0) ::unlink(path.c_str());
  return err;
}

}  // namespace vorlux::platform
