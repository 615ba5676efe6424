// A small disk for tests of what a full or read-only disk does: a tmpfs of
// a given size mounted on a fresh folder, unmounted and removed when the
// object ends (on every path out of a test, the object being its owner).
// Real files, so FFmpeg meets the same disk as the program does.
//
// Mounting needs root (CAP_SYS_ADMIN); where it is refused, `mount` gives
// none and says why, and the test skips with that text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vorlux::test {

class SmallDisk {
 public:
  // A disk of `bytes` (rounded up to whole pages) at `at`, which must not
  // exist yet; read-only when `read_only`. None and `why_not` filled when it
  // cannot be mounted.
  static std::unique_ptr<SmallDisk> mount(const std::filesystem::path& at, std::uint64_t bytes, bool read_only,
                                          std::string& why_not);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The bytes still free for a file.
  std::uint64_t free_bytes() const;
  // Fills the disk with one file, "filler", until `left` bytes stay free.
  void fill_leaving(std::uint64_t left) const;

 private:
  explicit SmallDisk(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

}  // namespace vorlux::test
