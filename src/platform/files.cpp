#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <new>

namespace vorlux::platform {
namespace fs = std::filesystem;
namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::error_code name_taken() { return std::make_error_code(std::errc::file_exists); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::ios_base::failure&) {
    return std::nullopt;
  }
}

std::error_code write_file_atomic(const fs::path& target, std::string_view bytes,
                                  const std::function<bool()>& before_rename) {
  // A fresh name beside the target (mkostemp creates it exclusively, 0600).
  std::string temp = target.native() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code err;
  // Keep the mode of the file being replaced.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) err = last_error();
  if (::close(fd) != 0 && !err) err = last_error();
  if (!err && before_rename && !before_rename()) return std::make_error_code(std::errc::operation_canceled);
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = last_error();
  if (err) {
    ::unlink(temp.c_str());
    return err;
  }
  // Make the rename itself durable; a folder that cannot be opened or
  // flushed leaves the new file in place all the same.
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
  // The file system has no such rename: a hard link refuses a taken name too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  if (errno == EEXIST) return name_taken();
  if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return last_error();
  // Nor links (or `from` is a folder): look first.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return name_taken();
  if (errno != ENOENT) return last_error();
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

}  // namespace vorlux::platform
