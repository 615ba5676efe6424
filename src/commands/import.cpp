/*
 * Finds SWF files below a folder, derives file names for downloads, and tracks the folder of the
 * last import. Paths are checked for NUL bytes before they reach a system call, because c_str()
 * would silently cut them there. Scanning shares one set of visited folders across its recursion.
 * Storing the last folder is the one operation here that changes shared state, and it nests two
 * locks in a fixed order.
 */
#include "commands/import.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "commands/app_state.h"
#include "commands/dispatch.h"
#include "core/log.h"
#include "core/utf8.h"
#include "platform/known_folders.h"

namespace vorlux::commands {
namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Only `s` is lower-cased, so the suffix must be passed in lower case: ".SWF" matches ".swf", but
// not the other way round.
bool ascii_lower_ends_with(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  const std::string_view tail = s.substr(s.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The length of the UTF-8 sequence starting at s[i], or 1 for a byte that
// starts no valid sequence.
std::size_t code_point_length(std::string_view s, std::size_t i) {
  // Lead bytes outside these ranges, such as 0xC0 or 0xF5, start no valid sequence and keep the
  // length 1.
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 1;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
  }
  // A sequence cut off by the end of the text counts byte by byte: a final E2 82 gives 1 and then
  // 1 again.
  if (i + n > s.size()) return 1;
  if (!is_valid_utf8(s.substr(i, n))) return 1;
  return n;
}

// One object serves one whole scan. Visited folders are never removed from the set, so a folder
// reachable by two routes is listed once. Files are not compared, so a file and a link to it both
// appear.
class FolderScan {
 public:
  explicit FolderScan(std::vector<fs::path>& out) : out_(out) {}

  Status scan(const fs::path& dir, std::size_t depth) {
    // Each level keeps its directory open while its subfolders are scanned. With depths 0 to 64
    // that is up to 65 open descriptors.
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return AppError::io_errno(errno);
    struct stat self{};
    // Identifies the folder that was really opened. If fstat fails the folder is not recorded, and
    // the depth limit still ends a loop through it.
    if (::fstat(::dirfd(d), &self) == 0) visited_.insert({self.st_dev, self.st_ino});
    Status result;
    for (;;) {
      // readdir returns null both at the end and on failure. Only errno tells them apart, so it is
      // cleared before every call.
      errno = 0;
      const dirent* e = ::readdir(d);
      if (e == nullptr) {
        if (errno != 0) result = AppError::io_errno(errno);
        break;
      }
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      const fs::path entry = dir / e->d_name;
      struct stat st{};
      const bool known = ::stat(entry.c_str(), &st) == 0;
      if (known && S_ISDIR(st.st_mode)) {
        // A folder at depth 64 is still listed, but its subfolders are skipped without an error.
        if (depth >= kMaxScanDepth || visited_.contains({st.st_dev, st.st_ino})) continue;
        result = scan(entry, depth + 1);
        // Breaks instead of returning so that closedir still runs. Files found before the error
        // stay in the output.
        if (!result.ok()) break;
        continue;
      }
      if (known && S_ISREG(st.st_mode) && lower_extension(entry) == "swf") out_.push_back(entry);
    }
    ::closedir(d);
    return result;
  }

 private:
  std::vector<fs::path>& out_;
  std::set<FolderId> visited_;
};

bool is_existing_folder(const fs::path& p) {
  if (names_no_file(p)) return false;
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status collect_swf_files(const fs::path& dir, std::vector<fs::path>& out) {
  if (names_no_file(dir)) return AppError::io_errno(ENOENT);
  FolderScan scan(out);
  return scan.scan(dir, 0);
}

// "movie.SWF?v=2" gives "movie.SWF", with its case kept. "get?f=a.swf" is cut to "get" and gives
// none.
std::optional<std::string> url_file_name(std::string_view segment) {
  const std::size_t q = segment.find('?');
  const std::string_view cut = q == std::string_view::npos ? segment : segment.substr(0, q);
  if (cut.empty() || !ascii_lower_ends_with(cut, ".swf")) return std::nullopt;
  return std::string(cut);
}

std::string safe_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.';
    out.push_back(keep ? c : '_');
    // Steps over a whole code point, so "é 1.swf" becomes "__1.swf": one underscore for the two
    // bytes of é and one for the space.
    i += code_point_length(name, i);
  }
  return out;
}

ConvertSettings import_defaults() {
  ConvertSettings s;
  s.output_format = OutputFormat::Mp4;
  s.quality = 80;
  s.alpha_channel = false;
  s.export_audio_sidecar = false;
  return s;
}

bool names_no_file(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// Follows the standard library's idea of an extension: "a.b.SWF" gives "swf", while "a." and a
// file named just ".swf" give an empty text.
std::string lower_extension(const fs::path& path) {
  std::string ext = utf8_lossy(path.extension().native());
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

void remember_import_dir(AppState& state, const std::string& text) {
  const fs::path p(text);
  fs::path folder = p;
  if (!is_existing_folder(p) && p.has_parent_path()) folder = p.parent_path();
  if (!is_existing_folder(folder)) return;
  // A path that is not valid UTF-8 cannot be saved in the settings file, and
  // would make every later read of the settings fail.
  if (!is_valid_utf8(folder.native())) return;

  // Held until the file is written, so that a slower, older copy cannot overwrite a newer one.
  // Take this lock before the settings lock, as here; the reverse order elsewhere could deadlock.
  std::lock_guard save(state.settings_save);
  // The settings are locked just long enough to change and clone them, so readers do not wait for
  // the disk.
  AppSettings copy;
  {
    auto settings = state.settings->lock();
    settings->last_import_dir = folder;
    copy = settings->clone();
  }
  Status written = write_settings(copy);
  if (!written.ok()) {
    VX_LOG_WARN(kLogTargetCommands, "[Settings] Failed to save last_import_dir: {}", written.error().display());
  }
}

fs::path default_import_dir(const AppSettings& settings) {
  // Checked again on every call because the folder may have been removed since it was stored. The
  // final output_dir is returned unchecked.
  if (settings.last_import_dir && is_existing_folder(*settings.last_import_dir)) return *settings.last_import_dir;
  if (auto videos = platform::videos_dir()) return *videos;
  if (auto documents = platform::documents_dir()) return *documents;
  return settings.output_dir;
}

}  // namespace vorlux::commands
