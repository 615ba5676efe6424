#include "service/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

namespace vorlux::service {

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return AppError::io_errno(errno);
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
