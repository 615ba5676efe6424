// A file of this program's own in the system's temporary folder, removed
// when its owner ends.
//
// The file is created new (O_CREAT | O_EXCL, mode 0600), so an existing file
// or a planted link of the same name is never opened or overwritten, and it
// is written whole before `create` returns. The owner may hand the path to a
// child process; the file is removed when the `TempFile` is destroyed or
// reset (a failed removal is ignored). Move-only; one owner, any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace vorlux::platform {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile() { reset(); }
  TempFile(TempFile&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  TempFile& operator=(TempFile&& o) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates `name` (one path component) in the temporary folder holding
  // `bytes`. Returns 0 and fills `out` (replacing what it held), or an errno;
  // on failure no file is left behind and `out` is unchanged.
  static int create(const std::string& name, std::span<const std::uint8_t> bytes, TempFile& out);

  bool empty() const { return path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // Removes the file now (when there is one).
  void reset();

 private:
  std::filesystem::path path_;
};

}  // namespace vorlux::platform
