// The import commands: files, folders and URLs become jobs.
#include <sys/stat.h>

#include <algorithm>

#include "commands/app_state.h"
#include "commands/command_bodies.h"
#include "commands/dispatch.h"
#include "commands/import.h"
#include "commands/url_download.h"
#include "core/log.h"
#include "core/record_json.h"
#include "core/utf8.h"
#include "swf/swf_info.h"

namespace vorlux::commands {

namespace fs = std::filesystem;

namespace {

Result<std::string> swf_info_reply(const SwfInfo& info) {
  std::string out;
  VX_TRY_STATUS(append_json(out, info));
  return out;
}

Result<std::string> swf_info_list_reply(const std::vector<SwfInfo>& infos) {
  std::string out;
  VX_TRY_STATUS(append_json(out, std::span<const SwfInfo>(infos)));
  return out;
}

bool exists_following_links(const fs::path& p) {
  struct stat st{};
  return !names_no_file(p) && ::stat(p.c_str(), &st) == 0;
}

bool is_folder(const fs::path& p) {
  struct stat st{};
  return !names_no_file(p) && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Probes the file and, when it reads, adds its job (whose own result is not
// the caller's concern); the probe's record joins the reply.
void import_one(AppState& state, const fs::path& path, const std::string& text, std::vector<SwfInfo>& reply) {
  auto info = swf::load_swf_info(path);
  if (!info.ok()) {
    VX_LOG_WARN(kLogTargetCommands, "Failed to probe {}: {}", text, info.error().display());
    return;
  }
  (void)state.jobs.add_job(path, import_defaults());
  reply.push_back(std::move(info).value());
}

// Files whose names are not valid UTF-8 are left out of an import: the job
// list and the page could only hold their names spoilt. The user is told,
// in the same words as for such a file picked or dropped on the window.
void tell_not_imported(AppState& state, std::span<const std::string> paths) {
  const std::string text = not_utf8_names_message(paths);
  VX_LOG_WARN(kLogTargetCommands, "{}", text);
  if (state.show_message) state.show_message(text);
}

// Unicode white space at both ends of a UTF-8 text.
std::string_view trim_unicode_space(std::string_view s) {
  static constexpr std::string_view kSpaces[] = {
      "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (bool changed = true; changed && !s.empty();) {
    changed = false;
    for (std::string_view sp : kSpaces) {
      if (s.starts_with(sp)) {
        s.remove_prefix(sp.size());
        changed = true;
      }
      if (s.ends_with(sp)) {
        s.remove_suffix(sp.size());
        changed = true;
      }
    }
  }
  return s;
}

}  // namespace

Result<std::string> add_files(AppState& state, CommandArgs& args) {
  const std::vector<std::string>& paths = args.text_list(0);
  std::vector<SwfInfo> reply;
  for (const std::string& text : paths) {
    const fs::path path(text);
    if (!exists_following_links(path)) continue;
    const std::string ext = lower_extension(path);
    if (ext != "swf" && ext != "exe") continue;
    import_one(state, path, text, reply);
  }
  if (!paths.empty()) remember_import_dir(state, paths.front());
  return swf_info_list_reply(reply);
}

Result<std::string> add_folder(AppState& state, CommandArgs& args) {
  const std::string& text = args.text(0);
  const fs::path folder(text);
  if (!is_folder(folder)) return AppError::job("Not a directory: " + text);
  std::vector<fs::path> files;
  VX_TRY_STATUS(collect_swf_files(folder, files));
  std::sort(files.begin(), files.end());
  std::vector<SwfInfo> reply;
  std::vector<std::string> not_utf8;
  for (const fs::path& file : files) {
    if (is_valid_utf8(file.native())) {
      import_one(state, file, file.native(), reply);
    } else {
      not_utf8.push_back(file.native());
    }
  }
  if (!not_utf8.empty()) tell_not_imported(state, not_utf8);
  remember_import_dir(state, text);
  return swf_info_list_reply(reply);
}

Result<std::string> add_swf_from_url(AppState& state, CommandArgs& args) {
  const std::string url(trim_unicode_space(args.text(0)));
  if (url.empty()) return AppError::job("URL is empty");
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return AppError::job("URL must start with http:// or https://");
  }
  const fs::path saved = VX_TRY(download_swf_from_url(url));
  // A download that does not become a job is not kept.
  auto forget = [&saved](AppError e) -> Result<std::string> {
    std::error_code ec;
    fs::remove(saved, ec);
    return e;
  };
  auto info = swf::load_swf_info(saved);
  if (!info) return forget(std::move(info).take_error());
  if (auto added = state.jobs.add_job(saved, import_defaults()); !added) return forget(std::move(added).take_error());
  return swf_info_reply(*info);
}

Result<std::string> get_swf_info(AppState&, CommandArgs& args) {
  const SwfInfo info = VX_TRY(swf::load_swf_info(fs::path(args.text(0))));
  return swf_info_reply(info);
}

}  // namespace vorlux::commands
