// The settings store: one AppSettings record kept as "vorlux.json" in the
// folder "vorlux" of the roaming application-data folder.
//
// load_settings runs once, on the main thread at start-up; later holders
// keep the shared record behind their own lock and work on copies. Every
// other function here works on the values it is given and may be called from
// any thread. write_settings serialises concurrent writes itself and
// replaces the file atomically, so readers never see a torn file.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/result.h"

namespace vorlux {

inline constexpr std::string_view kOutputFolderName = "MirelVorluxConverter";
inline constexpr std::string_view kSettingsFolderName = "vorlux";
inline constexpr std::string_view kSettingsFileName = "vorlux.json";
// Copy of a settings file that load_settings rejected, kept for the user.
inline constexpr std::string_view kRejectedSettingsFileName = "vorlux.json.bad";

struct AppSettings {
  std::filesystem::path output_dir;
  OutputFormat default_format = OutputFormat::Mp4;
  std::uint8_t default_quality = 80;      // shown in the preferences; not range-checked
  std::uint64_t max_concurrent_jobs = 1;  // 0 is accepted
  std::optional<std::filesystem::path> ffmpeg_path;
  std::vector<std::filesystem::path> recent_files;  // kept as the interface saved it
  std::optional<std::filesystem::path> last_import_dir;

  // The defaults, computed afresh from the known folders at every call:
  // output_dir is Videos (else Documents, else ".") / "MirelVorluxConverter".
  static AppSettings make_default();
  AppSettings clone() const { return *this; }
  bool operator==(const AppSettings&) const = default;
};

// <roaming data>/vorlux, or none when the roaming folder cannot be had.
std::optional<std::filesystem::path> settings_dir();
// <roaming data>/vorlux/vorlux.json, or none likewise.
std::optional<std::filesystem::path> settings_path();

// Reads the settings file; never fails and logs nothing. Any problem (no
// folder, no file, unreadable, not UTF-8, a byte-order mark, a rule broken)
// gives the complete defaults. A file that was read but rejected stays as it
// is and is also copied to "vorlux.json.bad" beside it (replacing an older
// copy). A legacy output-folder name is replaced and the file rewritten.
AppSettings load_settings();

// Writes the file form to settings_path(), or to "vorlux.json" in the
// current folder when there is none, creating the folder. Io for folder or
// file failures, Config with the JSON writer's message for a path that is
// not valid UTF-8. The old file stays whole until the new one replaces it.
Status write_settings(const AppSettings& settings);

// The file form: two-space indent, no final line break.
Result<std::string> settings_to_file_text(const AppSettings& settings);
// The compact form that get_settings replies with. A failure carries the
// JSON writer's message (kind Message).
Result<std::string> settings_to_reply(AppSettings settings);

// Decodes a settings file's text by the file's rules: valid UTF-8, no
// byte-order mark, no key given twice, only white space after the value.
// A failure carries the reader's message (kind Message).
Result<AppSettings> settings_from_file_text(std::string_view text);
// Decodes a parsed JSON value by the record's rules (object or array form).
Result<AppSettings> settings_from_json(const nlohmann::json& value);

// Decodes the member `settings` of a command's parsed arguments. A failure
// carries the desktop shell's invalid-argument text (see command_args.h)
// for the command `command` (normally "save_settings").
Result<AppSettings> settings_from_command_arg(std::string_view command, const nlohmann::json& args);

// The FFmpeg executable to start, first match wins: ffmpeg_path when that
// path exists (a folder passes too; returned unchanged); "3rd/ffmpeg/ffmpeg"
// beside the running program when it exists; else the bare name "ffmpeg",
// which the process start resolves through PATH. Never fails; does not check
// that the result can be run.
std::filesystem::path locate_ffmpeg(const AppSettings& settings);
// Same, with the program file given (none: skip the step beside it).
std::filesystem::path locate_ffmpeg_for(const AppSettings& settings,
                                        const std::optional<std::filesystem::path>& program_file);

// The legacy migration's test: output_dir with a last folder named
// "MirelTrandel" or "MirelTrandel_Output" comes back ending in
// "MirelVorluxConverter"; none when the name does not apply.
std::optional<std::filesystem::path> migrated_output_dir(const std::filesystem::path& output_dir);

}  // namespace vorlux
