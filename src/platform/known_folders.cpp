/*
 * Answers folder queries from environment variables and, for the user directories, from a
 * line-by-line scan of a config file. An unset and an empty variable count the same, since both go
 * through one helper. The base folders take an absolute variable or a path under the home folder,
 * and the user-directory lookup builds on the config folder found that way. Nothing is cached or
 * created, so a returned path need not exist.
 */
#include "platform/known_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace vorlux::platform {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  // Copied at once, because a later change to the environment may invalidate the pointer from
  // getenv.
  return std::string(v);
}

std::optional<fs::path> home() {
  if (auto h = env("HOME")) return fs::path(*h);
  return std::nullopt;
}

std::optional<fs::path> xdg_base(const char* var, const char* rel) {
  // A relative value is ignored as if unset, so the result never depends on the working directory.
  if (auto v = env(var); v && fs::path(*v).is_absolute()) return fs::path(*v);
  if (auto h = home()) return *h / rel;
  return std::nullopt;
}

// Reads KEY="value" from user-dirs.dirs, expanding a leading $HOME.
std::optional<fs::path> user_dir(std::string_view key, const char* fallback) {
  auto h = home();
  if (!h) return std::nullopt;
  if (auto cfg = roaming_data_dir()) {
    std::ifstream in(*cfg / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() <= key.size() + 1 || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
        continue;
      // For XDG_VIDEOS_DIR="$HOME/Films" and home /home/u, the text after the equals sign loses
      // its quotes, then the five characters of $HOME give way to the home path: /home/u/Films.
      std::string v = line.substr(key.size() + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (v.rfind("$HOME", 0) == 0) v = h->string() + v.substr(5);
      // A relative value is passed over and the scan goes on, so a later line with the same key
      // can still answer.
      if (v.empty() || v[0] != '/') continue;
      // A user dir equal to $HOME means "disabled": fall back.
      if (fs::path(v) == *h || fs::path(v) == *h / "") break;
      return fs::path(v);
    }
  }
  return *h / fallback;
}

}  // namespace

std::optional<fs::path> local_data_dir() { return xdg_base("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> roaming_data_dir() { return xdg_base("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> cache_dir() { return xdg_base("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> videos_dir() { return user_dir("XDG_VIDEOS_DIR", "Videos"); }
std::optional<fs::path> documents_dir() { return user_dir("XDG_DOCUMENTS_DIR", "Documents"); }

std::optional<fs::path> program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::string user_locale_name() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env(var)) return *v;
  }
  return {};
}

}  // namespace vorlux::platform
